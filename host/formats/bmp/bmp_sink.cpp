// BMP encoding: 24-bit rows, or 32-bit with an alpha mask when the image
// has alpha; a V5 header for alpha or an ICC profile, which goes right
// after it, before the pixels, so that a pipe can take it too. The size is known from the start, so
// the header comes first; into a file the rows go bottom-up, as BMP readers expect, a block of
// them at a time written where it lies, and into a pipe top-down.
#include "formats/codec_open.h"
#include "formats/image_sink.h"
#include "formats/bmp/bmp_codec.h"
#include "formats/bmp/bmp_profile.h"
#include "formats/byte_order.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t FileHeaderBytes = 14, InfoHeaderBytes = 40;

// Rows gathered before a write: a seek on a stream open for update flushes
// and reads back a buffer, which a seek a row would pay for every row of a
// tall image.
constexpr size_t BlockBytes = size_t{1} << 20;

class BmpSink final : public ImageSink {
public:
    explicit BmpSink(FILE *file) : file_(file) {}

    std::optional<Failure> Open(const ImageShape &shape, const ImageMetadata &metadata,
                                const EncodeSettings &settings, std::vector<std::string> *);
    std::optional<Failure> WriteRow(const uint8_t *row) override;
    std::optional<Failure> Finish(const ImageMetadata &) override;

private:
    Failure Failed() const { return Failure{HostError::CannotWrite, std::strerror(errno)}; }
    std::optional<Failure> WriteBlock();

    FILE *file_;
    ImageShape shape_{};
    bool bottomUp_ = false;
    // where the file begins in the stream: after the images before it, in
    // a stream of several
    off_t start_ = 0;
    uint32_t pixelsAt_ = 0;
    size_t stride_ = 0;
    // Rows in the file's order, the block's last ones first when bottom-up
    // so that its rows end where its first row goes.
    std::vector<uint8_t> block_;
    size_t blockRows_ = 1, gathered_ = 0; // of the block being gathered
    int32_t nextRow_ = 0;
};

std::optional<Failure> BmpSink::Open(const ImageShape &shape, const ImageMetadata &metadata,
                                     const EncodeSettings &settings, std::vector<std::string> *) {
    shape_ = shape;
    const bool alpha = shape.channels == 4;
    const std::vector<uint8_t> &profile =
        settings.strip ? std::vector<uint8_t>() : metadata.iccProfile;
    const uint32_t headerBytes = alpha || !profile.empty() ? V5HeaderBytes : InfoHeaderBytes;
    const uint32_t profileBytes = static_cast<uint32_t>((profile.size() + 3) / 4 * 4);
    pixelsAt_ = FileHeaderBytes + headerBytes + profileBytes;
    stride_ = alpha ? 4 * static_cast<size_t>(shape.width)
                    : (3 * static_cast<size_t>(shape.width) + 3) / 4 * 4;
    blockRows_ =
        std::max<size_t>(1, std::min(BlockBytes / std::max<size_t>(stride_, 1),
                                     static_cast<size_t>(std::max<int32_t>(shape.height, 1))));
    block_.assign(stride_ * blockRows_, 0);
    const uint64_t imageBytes = uint64_t{stride_} * static_cast<uint64_t>(shape.height);
    start_ = ftello(file_);
    bottomUp_ = start_ >= 0 && std::fseek(file_, 0, SEEK_CUR) == 0;

    uint32_t perMetreX = 0, perMetreY = 0;
    if (metadata.density && !settings.strip) {
        const Density &density = *metadata.density;
        // an aspect ratio alone has no place in a BMP
        if (density.unit != Density::AspectOnly) {
            perMetreX = PerMetre(density, density.x);
            perMetreY = PerMetre(density, density.y);
        }
    }

    std::vector<uint8_t> header;
    header.push_back('B');
    header.push_back('M');
    PutLittleEndian(header, static_cast<uint32_t>(pixelsAt_ + imageBytes), 4);
    PutLittleEndian(header, 0, 4);
    PutLittleEndian(header, pixelsAt_, 4);
    PutLittleEndian(header, headerBytes, 4);
    PutLittleEndian(header, static_cast<uint32_t>(shape.width), 4);
    PutLittleEndian(header, static_cast<uint32_t>(bottomUp_ ? shape.height : -shape.height), 4);
    PutLittleEndian(header, 1, 2);               // planes
    PutLittleEndian(header, alpha ? 32 : 24, 2); // bits a pixel
    PutLittleEndian(header, alpha ? 3 : 0, 4);   // bit fields, or none
    PutLittleEndian(header, static_cast<uint32_t>(imageBytes), 4);
    PutLittleEndian(header, perMetreX, 4);
    PutLittleEndian(header, perMetreY, 4);
    PutLittleEndian(header, 0, 4); // colours used
    PutLittleEndian(header, 0, 4); // colours important
    if (headerBytes == V5HeaderBytes) {
        for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
            PutLittleEndian(header, alpha ? mask : 0, 4);
        const uint8_t *space = profile.empty() ? SrgbColourSpace : EmbeddedColourSpace;
        header.insert(header.end(), space, space + 4);
        header.resize(FileHeaderBytes + IntentAt, 0); // endpoints, gamma
        PutLittleEndian(header, profile.empty() ? 0 : ImagesIntent, 4);
        PutLittleEndian(header, profile.empty() ? 0 : V5HeaderBytes, 4);
        PutLittleEndian(header, static_cast<uint32_t>(profile.size()), 4);
        PutLittleEndian(header, 0, 4); // reserved
        header.insert(header.end(), profile.begin(), profile.end());
        header.resize(pixelsAt_, 0);
    }
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size())
        return Failed();
    return std::nullopt;
}

std::optional<Failure> BmpSink::WriteRow(const uint8_t *row) {
    const size_t bytes = static_cast<size_t>(shape_.width) * static_cast<size_t>(shape_.channels);
    const size_t slot = bottomUp_ ? blockRows_ - 1 - gathered_ : gathered_;
    // blue, green, red (alpha): BMP's own order
    std::memcpy(block_.data() + slot * stride_, row, bytes);
    ++nextRow_;
    if (++gathered_ == blockRows_ || nextRow_ == shape_.height)
        return WriteBlock();
    return std::nullopt;
}

// The rows gathered, where they lie: bottom-up, the block's last rows
// first, just before the rows of the block written before it.
std::optional<Failure> BmpSink::WriteBlock() {
    const uint8_t *from = block_.data();
    if (bottomUp_) {
        from += (blockRows_ - gathered_) * stride_;
        const uint64_t fileRow = static_cast<uint64_t>(shape_.height - nextRow_);
        if (fseeko(file_, start_ + static_cast<off_t>(pixelsAt_ + fileRow * stride_), SEEK_SET) !=
            0)
            return Failed();
    }
    const size_t bytes = gathered_ * stride_;
    gathered_ = 0;
    if (std::fwrite(from, 1, bytes, file_) != bytes)
        return Failed();
    return std::nullopt;
}

std::optional<Failure> BmpSink::Finish(const ImageMetadata &) {
    if (gathered_)
        if (auto failed = WriteBlock())
            return failed;
    if (bottomUp_ && fseeko(file_, 0, SEEK_END) != 0)
        return Failed();
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSink> OpenBmpSink(FILE *file, const ImageShape &shape,
                                       const ImageMetadata &metadata,
                                       const EncodeSettings &settings, WorkerPool &,
                                       std::vector<std::string> *warnings, Failure *failure) {
    return OpenCodec<ImageSink>(std::make_unique<BmpSink>(file), failure, shape, metadata, settings,
                                warnings);
}
