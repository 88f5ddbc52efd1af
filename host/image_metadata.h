// What an image carries besides its pixels that must survive the filter so
// that the result displays like the original.
#pragma once

#include <cstdint>
#include <vector>

struct ImageMetadata {
    std::vector<uint8_t> iccProfile;
    std::vector<uint8_t> exif; // TIFF-structured EXIF, without the "Exif\0\0" prefix of JPEG
};
