// One strip of TIFF image data as Deflate with the horizontal predictor
// stores it: each row's samples as differences from the pixel's to their
// left, the strip a zlib stream of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// rows holds whole rows of rowBytes, samples bytes a pixel; they are
// changed into their differences. Appends the stream to out; false if
// compressing failed.
bool CompressTiffStrip(std::vector<uint8_t> &rows, size_t rowBytes, size_t samples, int level,
                       std::vector<uint8_t> *out);
