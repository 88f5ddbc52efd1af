/*
 * Describes BMP to the host as a table of limits and functions: how to recognise it, check its
 * size, open it for reading or writing and find its end.
 */
#include "formats/bmp/bmp_format.h"

#include "formats/bmp/bmp_codec.h"
#include "formats/byte_order.h"
#include "formats/bmp/bmp_file_end.h"
#include "formats/signature.h"

namespace {

bool IsBmp(const uint8_t *bytes, size_t length) { return BeginsWith(bytes, length, "BM", 2); }

// A BMP's file size is a 32-bit field; 32-bit rows, the larger, must fit it.
std::optional<Failure> CheckBmpFileSize(uint32_t width, uint32_t height) {
    // Widened to 64 bits before multiplying, as 32 would wrap: 32768 by 32768 pixels make
    // 4294967296 bytes, above the limit of 4294967157, and are refused.
    if (uint64_t{width} * 4 * height > 0xFFFFFFFFu - 138)
        return Failure{HostError::ImageTooLarge, "a BMP file holds at most 4 GiB of pixels"};
    return std::nullopt;
}

} // namespace

const ImageFormat BmpFormat = {
    .name = "BMP",
    .extensions = {"bmp"},
    .sniff = IsBmp,
    .largestSide = 0x7FFFFFFF,
    .checkFileSize = CheckBmpFileSize,
    .mustSeek = false,
    .holds = HoldsIcc | HoldsDensity,
    .openSource = OpenBmpSource,
    .openSink = OpenBmpSink,
    .encoderOptions = {},
    .sinkWholeImageBytes = nullptr,
    .nanosecondsPerByte = 4,
    .recordProfile = nullptr,
    .fileEnd = BmpFileEnd,
};
