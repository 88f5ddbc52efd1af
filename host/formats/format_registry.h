// Every format the host reads and writes, and how each is found: from a
// file's first bytes, from a name's extension, from a --format word.
#pragma once

#include "formats/image_format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What it takes to tell every format from its first bytes.
constexpr size_t SignatureBytes = 12;

// In the order a file's first bytes are tried; the build makes the list.
const std::vector<const ImageFormat *> &Formats();

// Each returns null when no format fits.
const ImageFormat *FormatFromSignature(const uint8_t *bytes, size_t length);
// From a file name's extension, case-insensitively.
const ImageFormat *FormatFromName(const std::string &path);
// From what --format takes: an extension or the format's name, lower case.
const ImageFormat *FormatFromWord(const std::string &word);

// The format's name as --format takes it: "webp".
std::string FormatWord(const ImageFormat &format);

// Every format's name, as "PNG, JPEG or WebP" with conjunction "or".
std::string FormatNames(const char *conjunction);
// Every extension, the formats' apart: ".png; .jpg, .jpeg; .bmp".
std::string ExtensionsByFormat();
// The extension each format's outputs get, as ".png, .jpg or .webp".
std::string OutputExtensions(const char *conjunction);
