#include "formats/webp/webp_format.h"

#include "formats/byte_order.h"
#include "formats/file_end.h"
#include "formats/signature.h"
#include "formats/webp/webp_codec.h"

namespace {

bool IsWebp(const uint8_t *bytes, size_t length) {
    return BeginsWith(bytes, length, "RIFF", 4) && BeginsWith(bytes, length, "WEBP", 4, 8);
}

// libwebp takes whole images: the rows gathered, then its ARGB picture and
// its working copies.
uint64_t WebpSinkWholeImageBytes(const ImageShape &shape) {
    const uint64_t pixels =
        static_cast<uint64_t>(shape.width) * static_cast<uint64_t>(shape.height);
    return pixels * (static_cast<uint64_t>(shape.channels) + 8);
}

// RIFF's size counts what follows it, padded to an even length.
uint64_t WebpFileSize(const uint8_t *header) {
    const uint32_t size = LittleEndian32(header + 4);
    return size < 4 ? 0 : uint64_t{8} + size + (size & 1);
}

std::unique_ptr<FileEnd> WebpFileEnd() { return SizedFileEnd(8, WebpFileSize); }

} // namespace

const ImageFormat WebpFormat = {
    .name = "WebP",
    .extensions = {"webp"},
    .sniff = IsWebp,
    .largestSide = 16383, // WEBP_MAX_DIMENSION
    .checkFileSize = nullptr,
    .mustSeek = false,
    .holds = HoldsIcc | HoldsExif | HoldsXmp | HoldsOrientation,
    .openSource = OpenWebpSource,
    .openSink = OpenWebpSink,
    .encoderOptions = {"webp-quality", "webp-lossless"},
    .sinkWholeImageBytes = WebpSinkWholeImageBytes,
    .nanosecondsPerByte = 750, // one thread encodes the whole image
    .recordProfile = nullptr,
    .fileEnd = WebpFileEnd,
};
