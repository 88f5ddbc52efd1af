/*
 * Describes PNG to the rest of the program in one constant: how to recognise it, open it for
 * reading or writing, and which metadata it holds.
 */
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

// A namespace-scope const is local to its file by default; the extern declaration in the header
// makes this one visible elsewhere.
const ImageFormat PngFormat = {
    .name = "PNG",
    .extensions = {"png"},
    .sniff = IsPng,
    .largestSide = 0x7FFFFFFF,
    .checkFileSize = nullptr,
    .mustSeek = false,
    .holds = HoldsIcc | HoldsExif | HoldsXmp | HoldsOrientation | HoldsDensity | HoldsComments,
    .openSource = OpenPngSource,
    .openSink = OpenPngSink,
    .encoderOptions = {"png-compression"},
    .sinkWholeImageBytes = nullptr,
    .nanosecondsPerByte = 23,
    .recordProfile = RecordPngProfile,
    .fileEnd = PngFileEnd,
};
