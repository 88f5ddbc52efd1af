#include "formats/png/png_format.h"

#include "formats/png/png_codec.h"
#include "formats/png/png_file_end.h"
#include "formats/png/png_metadata.h"
#include "formats/signature.h"

namespace {

bool IsPng(const uint8_t *bytes, size_t length) {
    return BeginsWith(bytes, length, "\x89PNG\r\n\x1A\n", 8);
}

} // namespace

const ImageFormat PngFormat = {
    "PNG",
    {"png"},
    IsPng,
    0x7FFFFFFF,
    nullptr,
    false,
    HoldsIcc | HoldsExif | HoldsXmp | HoldsOrientation | HoldsDensity | HoldsComments,
    OpenPngSource,
    OpenPngSink,
    nullptr,
    23,
    RecordPngProfile,
    PngFileEnd,
};
