#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum class ImageFormat { Png, Jpeg, Bmp, Tiff, Webp };

// What it takes to tell every format from its first bytes.
constexpr size_t SignatureBytes = 12;

// From the first bytes of a file: each format's signature.
std::optional<ImageFormat> FormatFromSignature(const uint8_t *bytes, size_t length);

// From a file name's extension, case-insensitively: .png; .jpg, .jpeg,
// .jpe, .jfif; .bmp; .tif, .tiff; .webp.
std::optional<ImageFormat> FormatFromName(const std::string &path);

// From what --format takes: png, jpeg (jpg), bmp, tiff (tif), webp.
std::optional<ImageFormat> FormatFromWord(const std::string &word);

// The extension a file of the format is given, with its dot.
const char *ExtensionOf(ImageFormat format);

// The format's name in messages: PNG, JPEG, BMP, TIFF, WebP.
const char *NameOf(ImageFormat format);
