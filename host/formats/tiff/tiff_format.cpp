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
    .name = "TIFF",
    .extensions = {"tif", "tiff"},
    .sniff = IsTiff,
    .largestSide = 0xFFFFFFFF,
    .checkFileSize = nullptr,
    .mustSeek = true, // libtiff seeks to the directory, the strips and the tags
    .holds = HoldsIcc | HoldsExif | HoldsXmp | HoldsOrientation | HoldsDensity | HoldsPages,
    .openSource = OpenTiffSource,
    .openSink = OpenTiffSink,
    .encoderOptions = {},
    .sinkWholeImageBytes = nullptr,
    .nanosecondsPerByte = 17,
    .recordProfile = nullptr,
    .fileEnd = nullptr, // its directories may lie anywhere in it, even after the end
};
