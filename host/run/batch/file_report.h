// The line -v prints for each file as it is done, as jpegoptim and optipng
// print one: what became of it, how large, how long it took.
#pragma once

#include "run/pipeline/file_job.h"

#include <cstdint>
#include <string>

std::string FileReport(const FileJob &job, int32_t width, int32_t height, double seconds);

// A size as people read one: 812 bytes, 40.3 KiB, 1.2 MiB.
std::string ByteText(uint64_t bytes);
