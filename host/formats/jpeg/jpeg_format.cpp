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
    .name = "JPEG",
    .extensions = {"jpg", "jpeg", "jpe", "jfif"},
    .sniff = IsJpeg,
    .largestSide = 65500, // libjpeg's JPEG_MAX_DIMENSION
    .checkFileSize = nullptr,
    .mustSeek = false,
    .holds = HoldsIcc | HoldsExif | HoldsXmp | HoldsOrientation | HoldsDensity | HoldsComments,
    .openSource = OpenJpegSource,
    .openSink = OpenJpegSink,
    .encoderOptions = {"jpeg-quality", "jpeg-subsampling", "background"},
    .sinkWholeImageBytes = nullptr,
    .nanosecondsPerByte = 26,
    .recordProfile = RecordJpegProfile,
    .fileEnd = JpegFileEnd,
};
