#include "formats/jpeg/jpeg_format.h"

#include "formats/jpeg/jpeg_codec.h"
#include "formats/jpeg/jpeg_file_end.h"
#include "formats/jpeg/jpeg_metadata.h"
#include "formats/signature.h"
#include "values/uncounted_memory.h"

namespace {

bool IsJpeg(const uint8_t *bytes, size_t length) {
    return BeginsWith(bytes, length, "\xFF\xD8\xFF", 3);
}

// Optimised Huffman tables (the default) and progressive scans both make
// libjpeg keep every coefficient of the image until its last row: 64 of 2
// bytes an 8 x 8 block of each component. The shape is all that is known
// here, so they are counted as if no component were subsampled, in whole
// blocks of 16 x 16 as 4:2:0 lays them out; a small image's not at all.
uint64_t JpegSinkWholeImageBytes(const ImageShape &shape) {
    auto blocks = [](int32_t side) { return (static_cast<uint64_t>(side) + 15) / 16 * 2; };
    const uint64_t bytes = blocks(shape.width) * blocks(shape.height) * 3 * 64 * 2;
    return bytes > UncountedBufferBytes ? bytes : 0;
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
    .encoderOptions = {"jpeg-quality", "jpeg-subsampling", "jpeg-optimize", "jpeg-progressive",
                       "background"},
    .sinkWholeImageBytes = JpegSinkWholeImageBytes,
    .nanosecondsPerByte = 26,
    .recordProfile = RecordJpegProfile,
    .fileEnd = JpegFileEnd,
};
