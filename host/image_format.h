#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum class ImageFormat { Png, Jpeg };

// From the first bytes of a file: the PNG signature or a JPEG SOI marker.
std::optional<ImageFormat> FormatFromSignature(const uint8_t *bytes, size_t length);

// From a file name's extension, case-insensitively: .png, .jpg, .jpeg.
std::optional<ImageFormat> FormatFromName(const std::string &path);
