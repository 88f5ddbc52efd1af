// EXIF's directories lifted out of one TIFF structure and laid out in
// another: a camera's EXIF block into a TIFF file's own EXIF and GPS
// directories, and back. Each value keeps its bytes, turned to the byte
// order of the structure it lands in; only offsets are rewritten (so a
// maker note that points elsewhere in the block points amiss, as after
// every tool that moves EXIF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

constexpr uint16_t ExifPointerTag = 0x8769, GpsPointerTag = 0x8825, InteropPointerTag = 0xA005;
constexpr uint16_t ExifAsciiType = 2, ExifShortType = 3;

struct ExifEntry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> value; // count values of type, each little-endian
};

struct ExifDirectory {
    std::vector<ExifEntry> entries; // but the pointers to the directories below
    std::vector<std::pair<uint16_t, ExifDirectory>> below; // by pointer tag
};

// Reads length bytes at offset of the structure into out; false where it
// holds fewer.
using ExifBytes = std::function<bool(uint64_t offset, size_t length, uint8_t *out)>;

// The directory at offset of a structure of that byte order, with those
// below it (EXIF's, GPS's, interoperability's), taking at most *budget
// bytes of values, which it lessens. None when it is not whole or not within
// the budget; an entry of a type EXIF does not define is left out.
std::optional<ExifDirectory> ReadExifDirectory(const ExifBytes &read, uint64_t offset, bool little,
                                               uint64_t *budget);

// The directory as placed at offset of a structure of that byte order: its
// entries in tag order, no directory after it, then its values and the
// directories below.
std::vector<uint8_t> LayOutExifDirectory(const ExifDirectory &directory, uint64_t offset,
                                         bool little);

// IFD0 of an EXIF block; and a block, little-endian, of ifd0.
std::optional<ExifDirectory> ExifIfd0(const std::vector<uint8_t> &exif);
std::vector<uint8_t> ExifBlockOf(const ExifDirectory &ifd0);

// An ASCII entry's text, up to its first NUL.
std::string ExifText(const ExifEntry &entry);
ExifEntry ExifTextEntry(uint16_t tag, const std::string &text);
