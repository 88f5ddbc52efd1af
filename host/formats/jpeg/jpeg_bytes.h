// Small JPEG streams held in memory, decoded and encoded whole: what EXIF
// keeps as its thumbnail.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct BgrImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // blue, green, red, top row first
};

// None when the stream is not a JPEG libjpeg decodes, or would have more
// than maxPixels.
std::optional<BgrImage> DecodeJpegBytes(const std::vector<uint8_t> &jpeg, uint64_t maxPixels);
std::optional<std::vector<uint8_t>> EncodeJpegBytes(const BgrImage &image, int quality);
