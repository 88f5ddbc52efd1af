// RQRAW, the tests' own format: "RQSEPRAW", the width and the height as
// 32-bit little-endian numbers, a byte of channels (3 or 4), then the rows
// top-down as the host lays them out, blue, green, red (and alpha). It
// holds nothing besides its pixels.
#include "formats/byte_order.h"
#include "formats/codec_open.h"
#include "formats/decode_limits.h"
#include "formats/image_limits.h"
#include "formats/image_sink.h"
#include "formats/image_source.h"
#include "formats/signature.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The array also holds the literal's terminating zero, which is no part of the format; MagicBytes
// leaves it out.
constexpr char Magic[] = "RQSEPRAW";
// 8 bytes of magic, then 4 of width, 4 of height and 1 of channels: 17 in all.
constexpr size_t MagicBytes = 8, HeaderBytes = MagicBytes + 9;

bool IsRqraw(const uint8_t *bytes, size_t length) {
    return BeginsWith(bytes, length, Magic, MagicBytes);
}

Failure Truncated() { return Failure{HostError::CorruptImage, "the file ends early"}; }

// Reads straight through the stream: Open takes the header, each ReadRow the next row, and Finish
// wants the end of the file right there. Rows carry no number, so they must be read in order. The
// stream is not closed here; that stays with whoever opened it.
class RqrawSource final : public ImageSource {
public:
    explicit RqrawSource(FILE *file) : file_(file) {}

    std::optional<Failure> Open(uint64_t pixelCap) {
        uint8_t header[HeaderBytes];
        if (std::fread(header, 1, HeaderBytes, file_) != HeaderBytes)
            return Truncated();
        const uint32_t width = LittleEndian32(header + MagicBytes);
        const uint32_t height = LittleEndian32(header + MagicBytes + 4);
        channels_ = header[MagicBytes + 8];
        if (channels_ != 3 && channels_ != 4)
            return Failure{HostError::CorruptImage, "channels must be 3 or 4"};
        // Judged while still unsigned, before the narrowing below: a width of 0xFFFFFFFF would
        // otherwise turn into -1.
        if (auto failure = CheckDimensions(width, height, pixelCap))
            return failure;
        width_ = static_cast<int32_t>(width);
        height_ = static_cast<int32_t>(height);
        return std::nullopt;
    }
    // Rows go from the file straight into the caller's memory, so there is no whole image to hold
    // and nothing for Start to prepare.
    uint64_t WholeImageBytes() const override { return 0; }
    std::optional<Failure> Start(uint64_t) override { return std::nullopt; }
    std::optional<Failure> ReadRow(uint8_t *row) override {
        // No padding at the end of a row: 5 pixels of 4 channels are 20 bytes. Multiplied as
        // size_t, since the product can exceed 32 bits.
        const size_t bytes = static_cast<size_t>(width_) * static_cast<size_t>(channels_);
        return std::fread(row, 1, bytes, file_) == bytes ? std::nullopt
                                                         : std::optional<Failure>(Truncated());
    }
    std::optional<Failure> Finish() override {
        // One byte more than the header promised is enough to refuse the file.
        if (std::fgetc(file_) != EOF)
            return Failure{HostError::CorruptImage, "bytes after the last row"};
        return std::nullopt;
    }

private:
    FILE *file_;
};

// Writes what RqrawSource reads. Open has to come first, because it puts the header at the front
// of the stream and sets rowBytes_, by which WriteRow knows how much to take.
class RqrawSink final : public ImageSink {
public:
    explicit RqrawSink(FILE *file) : file_(file) {}

    std::optional<Failure> Open(const ImageShape &shape) {
        rowBytes_ = static_cast<size_t>(shape.width) * static_cast<size_t>(shape.channels);
        // The range stops after MagicBytes, before the literal's terminating zero.
        std::vector<uint8_t> header(Magic, Magic + MagicBytes);
        PutLittleEndian(header, static_cast<uint32_t>(shape.width), 4);
        PutLittleEndian(header, static_cast<uint32_t>(shape.height), 4);
        header.push_back(static_cast<uint8_t>(shape.channels));
        return Written(header.data(), header.size());
    }
    std::optional<Failure> WriteRow(const uint8_t *row) override { return Written(row, rowBytes_); }
    // The flush brings out errors of writes that were still buffered, such as a full disk. The
    // metadata is dropped, as the format has no room for it.
    std::optional<Failure> Finish(const ImageMetadata &) override {
        // A null pointer makes Written skip fwrite and go straight to its failure, with the errno
        // that fflush left.
        return std::fflush(file_) == 0 ? std::nullopt : Written(nullptr, 1);
    }

private:
    std::optional<Failure> Written(const uint8_t *bytes, size_t size) {
        if (bytes && std::fwrite(bytes, 1, size, file_) == size)
            return std::nullopt;
        return Failure{HostError::CannotWrite, std::strerror(errno)};
    }

    FILE *file_;
    size_t rowBytes_ = 0;
};

std::unique_ptr<ImageSource> OpenRqrawSource(FILE *file, const DecodeLimits &limits,
                                             Failure *failure) {
    // Of the limits only the pixel count is handed on, the one that RqrawSource::Open takes.
    return OpenCodec<ImageSource>(std::make_unique<RqrawSource>(file), failure, limits.pixels);
}

std::unique_ptr<ImageSink> OpenRqrawSink(FILE *file, const ImageShape &shape, const ImageMetadata &,
                                         const EncodeSettings &, WorkerPool &,
                                         std::vector<std::string> *, Failure *failure) {
    return OpenCodec<ImageSink>(std::make_unique<RqrawSink>(file), failure, shape);
}

} // namespace

// extern, because a const at namespace scope is otherwise visible in its own file only.
// largestSide is the largest int32_t, the type in which the source keeps its width and height.
extern const ImageFormat RqrawFormat = {
    .name = "RQRAW",
    .extensions = {"rqraw"},
    .sniff = IsRqraw,
    .largestSide = 0x7FFFFFFF,
    .checkFileSize = nullptr,
    .mustSeek = false,
    .holds = 0,
    .openSource = OpenRqrawSource,
    .openSink = OpenRqrawSink,
    .encoderOptions = {},
    .sinkWholeImageBytes = nullptr,
    .nanosecondsPerByte = 1,
    .recordProfile = nullptr,
};
