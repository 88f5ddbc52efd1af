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

const std::vector<const ImageFormat *> &Formats();

// Each returns null when no format fits.
const ImageFormat *FormatFromSignature(const uint8_t *bytes, size_t length);
// From a file name's extension, case-insensitively.
const ImageFormat *FormatFromName(const std::string &path);
// From what --format takes: an extension or the format's name, lower case.
const ImageFormat *FormatFromWord(const std::string &word);
