// The thumbnail EXIF keeps in IFD1: a JPEG stream within the block, which
// a file manager shows for the photo, so it must be toned with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct ExifThumbnail {
    size_t offsetEntry = 0, lengthEntry = 0; // IFD1's entries that place it
    uint32_t offset = 0, length = 0;         // from the structure's start
};

// Whether exif has an IFD1 at all.
bool HasExifIfd1(const std::vector<uint8_t> &exif);
// IFD1's JPEG thumbnail, when IFD1 has one that lies within exif.
std::optional<ExifThumbnail> FindExifThumbnail(const std::vector<uint8_t> &exif);
// exif with the thumbnail's bytes replaced by jpeg, IFD1 pointing at them.
std::vector<uint8_t> WithExifThumbnail(std::vector<uint8_t> exif, const ExifThumbnail &thumbnail,
                                       const std::vector<uint8_t> &jpeg);
// exif without IFD1 and with a thumbnail's bytes, if it has one, gone.
std::vector<uint8_t> WithoutExifIfd1(std::vector<uint8_t> exif);
