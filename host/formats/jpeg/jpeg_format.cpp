#include "formats/jpeg/jpeg_format.h"

#include "formats/jpeg/jpeg_codec.h"
#include "formats/jpeg/jpeg_file_end.h"
#include "formats/jpeg/jpeg_metadata.h"
#include "formats/signature.h"

namespace {

bool IsJpeg(const uint8_t *bytes, size_t length) {
    return BeginsWith(bytes, length, "\xFF\xD8\xFF", 3);
}

} // namespace

const ImageFormat JpegFormat = {
    "JPEG",
    {"jpg", "jpeg", "jpe", "jfif"},
    IsJpeg,
    65500, // libjpeg's JPEG_MAX_DIMENSION
    nullptr,
    false,
    HoldsIcc | HoldsExif | HoldsXmp | HoldsOrientation | HoldsDensity | HoldsComments,
    OpenJpegSource,
    OpenJpegSink,
    nullptr,
    26,
    RecordJpegProfile,
    JpegFileEnd,
};
