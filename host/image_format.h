#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum class ImageFormat { Png, Jpeg };

// From the first bytes of a file: the PNG signature or a JPEG SOI marker.
std::optional<ImageFormat> FormatFromSignature(const uint8_t *bytes, size_t length);

// From a file name's extension, case-insensitively: .png; .jpg, .jpeg,
// .jpe, .jfif.
std::optional<ImageFormat> FormatFromName(const std::string &path);

// From what --format takes: png, jpeg or jpg.
std::optional<ImageFormat> FormatFromWord(const std::string &word);

// The extension a file of the format is given, with its dot.
const char *ExtensionOf(ImageFormat format);

// The format's name in messages: PNG, JPEG.
const char *NameOf(ImageFormat format);
