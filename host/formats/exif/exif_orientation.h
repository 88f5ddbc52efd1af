// The orientation that EXIF's IFD0 gives, read and written, so that it
// can travel to and from TIFF's own Orientation tag.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// 1 to 8; none when the tag is missing or out of range.
std::optional<uint16_t> ExifOrientation(const std::vector<uint8_t> &exif);

// exif with IFD0's Orientation set: written into the tag where it has one,
// a structure of that tag alone where exif is empty, unchanged otherwise
// (adding an entry would move what other tags point at).
std::vector<uint8_t> ExifWithOrientation(std::vector<uint8_t> exif, uint16_t orientation);
