// The samples' one way out: a generated image written as a PNG at the
// highest compression, a row at a time, through the host's own encoder.
#pragma once

#include <cstdint>
#include <functional>

// Fills row y (width pixels, blue, green, red) of the image.
using SampleRow = std::function<void(int y, uint8_t *bgr)>;

// Writes the image to path; the exit status for main, with any failure
// told on stderr under the program's name.
int WriteSamplePng(const char *program, const char *path, int width, int height,
                   const SampleRow &row);

// Reads "WIDTH HEIGHT" from argv[2] and argv[3] when given, each 16 to
// 8192; false, with the usage told, when they are not whole numbers in range.
bool SampleSize(int argc, char **argv, const char *usage, int *width, int *height);
