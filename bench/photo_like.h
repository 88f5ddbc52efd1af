// A photo-like image (smooth gradients under noise), the same bytes on
// every run, for the benchmarks and the guard against slower releases.
#pragma once

#include "formats/image_format.h"
#include "formats/image_metadata.h"

#include <cstdint>
#include <vector>

// width × height pixels, red, green, blue, row after row.
std::vector<uint8_t> PhotoLikePixels(int32_t width, int32_t height);

// pixels (as PhotoLikePixels lays them out) written in format with
// metadata and settings, in memory.
std::vector<uint8_t> PhotoLikeFile(const ImageFormat &format, const std::vector<uint8_t> &pixels,
                                   int32_t width, int32_t height,
                                   const ImageMetadata &metadata = ImageMetadata{},
                                   const EncodeSettings &settings = EncodeSettings{});
