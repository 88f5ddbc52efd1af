// WebP decoding through libwebp, lossy or lossless, with alpha. libwebp
// decodes whole images from memory, so the file and its pixels go through
// the memory budget. Of an animation, whose file is read whole at once to
// count its frames, only the first frame can be toned, and only when it
// covers the whole canvas: a later frame or a part is not an image alone.
#include "formats/codec_open.h"
#include "formats/exif/exif_orientation.h"
#include "formats/image_limits.h"
#include "formats/image_source.h"
#include "formats/metadata_allowance.h"
#include "formats/webp/webp_codec.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Enough of a file for its header and VP8X flags.
constexpr size_t HeaderBytes = 64;

// VP8X's flags of the chunks besides the image: a profile, EXIF, XMP.
constexpr uint8_t MetadataFlags = 0x20 | 0x08 | 0x04;

bool FlagsMetadata(const std::vector<uint8_t> &header) {
    return header.size() > 20 && std::memcmp(header.data() + 12, "VP8X", 4) == 0 &&
           (header[20] & MetadataFlags) != 0;
}

constexpr const char *OnlyTheFirstFrame =
    "only an animated WebP's first frame, when it covers the whole canvas, can be toned";

class WebpSource final : public ImageSource {
public:
    explicit WebpSource(FILE *file) : file_(file) {}

    std::optional<Failure> Open(const DecodeLimits &limits);
    uint64_t WholeImageBytes() const override { return fileBytes_ + PixelBytes(); }
    std::optional<Failure> Start(uint64_t) override;
    std::optional<Failure> ReadRow(uint8_t *row) override;
    std::optional<Failure> Finish() override { return std::nullopt; }
    std::optional<Failure> TurnTo(int page) override;

private:
    uint64_t PixelBytes() const {
        return static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_) *
               static_cast<uint64_t>(channels_);
    }
    void CopyMetadata();
    void ReadWhole();
    std::optional<Failure> CountFrames();
    // The first frame's data, which must cover the canvas.
    std::optional<Failure> FirstFrame(WebPData *frame) const;

    FILE *file_;
    uint64_t metadataBytes_ = 0; // what the metadata kept may come to
    bool animated_ = false;
    std::vector<uint8_t> data_;
    uint64_t fileBytes_ = 0; // the whole file's, as far as can be told
    std::vector<uint8_t> pixels_;
    int32_t nextRow_ = 0;
};

std::optional<Failure> WebpSource::Open(const DecodeLimits &limits) {
    metadataBytes_ = limits.metadataBytes;
    data_.resize(HeaderBytes);
    data_.resize(std::fread(data_.data(), 1, data_.size(), file_));
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data_.data(), data_.size(), &features);
    if (status != VP8_STATUS_OK)
        return Failure{HostError::CorruptImage, status == VP8_STATUS_NOT_ENOUGH_DATA
                                                    ? "the file ends early"
                                                    : "not a WebP image libwebp reads"};
    if (auto failure = CheckDimensions(static_cast<uint64_t>(features.width),
                                       static_cast<uint64_t>(features.height), limits.pixels))
        return failure;
    width_ = features.width;
    height_ = features.height;
    channels_ = features.has_alpha ? 4 : 3;
    // RIFF's own size says how long the file is, which a pipe cannot tell;
    // a file may not claim far more than its image could need
    const uint64_t riff = uint64_t{data_[4]} | uint64_t{data_[5]} << 8 | uint64_t{data_[6]} << 16 |
                          uint64_t{data_[7]} << 24;
    if (riff + 8 > 2 * PixelBytes() + (uint64_t{16} << 20))
        return Failure{HostError::CorruptImage, "the file claims " + std::to_string(riff + 8) +
                                                    " bytes, more than its image could need"};
    fileBytes_ = riff + 8;
    struct stat status_;
    if (fstat(fileno(file_), &status_) == 0 && S_ISREG(status_.st_mode))
        fileBytes_ = std::min<uint64_t>(fileBytes_, static_cast<uint64_t>(status_.st_size));
    // the metadata decides how the page is read (its orientation, its
    // colour), so it is known from the start, the file read whole for it
    if (features.has_animation)
        if (auto failed = CountFrames())
            return failed;
    if (FlagsMetadata(data_)) {
        ReadWhole();
        CopyMetadata();
    }
    return std::nullopt;
}

// As far as the file goes, never more than it claims.
void WebpSource::ReadWhole() {
    for (size_t got = 1; data_.size() < fileBytes_ && got > 0;) {
        const size_t have = data_.size();
        data_.resize(std::min<size_t>(static_cast<size_t>(fileBytes_), have + (1u << 20)));
        got = std::fread(data_.data() + have, 1, data_.size() - have, file_);
        data_.resize(have + got);
    }
}

std::optional<Failure> WebpSource::CountFrames() {
    ReadWhole();
    WebPData whole = {data_.data(), data_.size()};
    WebPDemuxer *demux = WebPDemux(&whole);
    if (!demux)
        return Failure{HostError::CorruptImage, "libwebp cannot read its frames"};
    pages_ = std::max(1, static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT)));
    pageNoun_ = "frames";
    animated_ = true;
    WebPDemuxDelete(demux);
    return std::nullopt;
}

std::optional<Failure> WebpSource::FirstFrame(WebPData *frame) const {
    WebPData whole = {data_.data(), data_.size()};
    WebPDemuxer *demux = WebPDemux(&whole);
    WebPIterator iterator;
    const bool found = demux && WebPDemuxGetFrame(demux, 1, &iterator);
    const bool covers = found && iterator.width == width_ && iterator.height == height_;
    if (covers)
        *frame = iterator.fragment; // of data_, not of the demuxer
    if (found)
        WebPDemuxReleaseIterator(&iterator);
    WebPDemuxDelete(demux);
    if (!found)
        return Failure{HostError::CorruptImage, "libwebp finds no frame in it"};
    if (!covers)
        return Failure{HostError::UnsupportedImage, OnlyTheFirstFrame};
    return std::nullopt;
}

std::optional<Failure> WebpSource::TurnTo(int page) {
    if (!animated_)
        return std::nullopt;
    WebPData frame;
    if (page == 1)
        return FirstFrame(&frame);
    return Failure{HostError::UnsupportedImage, OnlyTheFirstFrame};
}

std::optional<Failure> WebpSource::Start(uint64_t) {
    ReadWhole();
    WebPData image = {data_.data(), data_.size()};
    if (animated_)
        if (auto failed = FirstFrame(&image))
            return failed;
    pixels_.resize(static_cast<size_t>(PixelBytes()));
    const int stride = width_ * channels_;
    const uint8_t *decoded =
        channels_ == 4
            ? WebPDecodeBGRAInto(image.bytes, image.size, pixels_.data(), pixels_.size(), stride)
            : WebPDecodeBGRInto(image.bytes, image.size, pixels_.data(), pixels_.size(), stride);
    if (!decoded)
        return Failure{HostError::CorruptImage, "libwebp cannot decode it"};
    data_.clear();
    data_.shrink_to_fit();
    return std::nullopt;
}

void WebpSource::CopyMetadata() {
    WebPData whole = {data_.data(), data_.size()};
    WebPDemuxer *demux = WebPDemux(&whole);
    if (!demux)
        return;
    MetadataAllowance allowance(metadataBytes_);
    auto chunk = [&](const char *fourcc, std::vector<uint8_t> *into) {
        WebPChunkIterator iterator;
        if (WebPDemuxGetChunk(demux, fourcc, 1, &iterator)) {
            if (allowance.Keep(std::string(fourcc, 4) + " chunk", iterator.chunk.size))
                into->assign(iterator.chunk.bytes, iterator.chunk.bytes + iterator.chunk.size);
            WebPDemuxReleaseChunkIterator(&iterator);
        }
    };
    std::vector<uint8_t> profile;
    chunk("ICCP", &profile);
    if (!profile.empty())
        PlaceProfile(&metadata_, std::move(profile), false);
    chunk("EXIF", &metadata_.exif);
    metadata_.orientation = ExifOrientation(metadata_.exif);
    chunk("XMP ", &metadata_.xmp);
    allowance.NoteLeftOut(&metadata_.leftOut);
    WebPDemuxDelete(demux);
}

std::optional<Failure> WebpSource::ReadRow(uint8_t *row) {
    const size_t bytes = static_cast<size_t>(width_) * static_cast<size_t>(channels_);
    std::memcpy(row, pixels_.data() + bytes * static_cast<size_t>(nextRow_++), bytes);
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSource> OpenWebpSource(FILE *file, const DecodeLimits &limits,
                                            Failure *failure) {
    return OpenCodec<ImageSource>(std::make_unique<WebpSource>(file), failure, limits);
}
