// What the host recognises inside JPEG application markers.
#pragma once

#include <cstddef>

// An APP1 marker holding EXIF data starts with these bytes, then the TIFF
// structure that PNG's eXIf chunk holds bare.
constexpr unsigned char ExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

// A marker holds at most this many bytes after its length field.
constexpr size_t MaxMarkerData = 65533;
