#include "formats/tiff/tiff_format.h"

#include "formats/signature.h"
#include "formats/tiff/tiff_codec.h"

namespace {

// little- and big-endian, classic and BigTIFF
bool IsTiff(const uint8_t *bytes, size_t length) {
    return BeginsWith(bytes, length, "II*\0", 4) || BeginsWith(bytes, length, "MM\0*", 4) ||
           BeginsWith(bytes, length, "II+\0", 4) || BeginsWith(bytes, length, "MM\0+", 4);
}

} // namespace

const ImageFormat TiffFormat = {
    "TIFF",
    {"tif", "tiff"},
    IsTiff,
    0xFFFFFFFF,
    nullptr,
    true, // libtiff seeks to the directory, the strips and the tags
    HoldsIcc | HoldsExif | HoldsXmp | HoldsOrientation | HoldsDensity | HoldsPages,
    OpenTiffSource,
    OpenTiffSink,
    nullptr,
    17,
    nullptr,
};
