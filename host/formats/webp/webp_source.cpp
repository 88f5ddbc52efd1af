// WebP decoding through libwebp, lossy or lossless, with alpha. The file
// is read whole, for its metadata may follow the image, and fed to
// libwebp's incremental decoder a piece at a time, its rows handed on as
// they come. libwebp writes them into one image-sized mapping, whose
// pages are given back as the rows are read: a lossy image is held as
// its file and a few rows. A lossless one libwebp holds whole itself,
// four bytes a pixel, and that goes through the memory budget with the
// file. Of an animation, whose frames are counted as it opens, only the
// first frame can be toned, and only when it covers the whole canvas: a
// later frame or a part is not an image alone.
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

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The file is fed this much at a time, and rows read are given back in
// runs of at least this much.
constexpr size_t FeedBytes = 256u << 10;
constexpr size_t ReleaseBytes = 1u << 20;

class WebpSource final : public ImageSource {
public:
    explicit WebpSource(FILE *file) : file_(file) {}
    ~WebpSource() override;

    std::optional<Failure> Open(const DecodeLimits &limits);
    uint64_t WholeImageBytes() const override;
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

    std::optional<Failure> DecodePast(int32_t row);

    FILE *file_;
    uint64_t metadataBytes_ = 0; // what the metadata kept may come to
    bool animated_ = false;
    bool lossy_ = false; // VP8 alone, which libwebp decodes a few rows at a time
    std::vector<uint8_t> data_;
    uint64_t fileBytes_ = 0;     // the whole file's, as far as can be told
    WebPData image_{};           // of data_: the image, or the first frame
    size_t fed_ = 0;             // of image_, to the decoder
    WebPDecoderConfig config_{}; // the decoder keeps pointers to its output and options
    WebPIDecoder *decoder_ = nullptr;
    uint8_t *rows_ = nullptr; // the mapping libwebp writes the rows into
    size_t given_ = 0;        // bytes of it given back
    int32_t decodedRows_ = 0, nextRow_ = 0;
};

WebpSource::~WebpSource() {
    if (decoder_)
        WebPIDelete(decoder_);
    if (rows_)
        munmap(rows_, static_cast<size_t>(PixelBytes()));
}

// libwebp's lossless decoder holds the image as 32-bit ARGB; its lossy one
// a few rows, and the alpha plane whole, a byte a pixel, where there is one.
uint64_t WebpSource::WholeImageBytes() const {
    const uint64_t pixels = static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_);
    return fileBytes_ + (lossy_ ? (channels_ == 4 ? pixels : 0) : 4 * pixels);
}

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
    lossy_ = features.format == 1 && !features.has_animation;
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
    image_ = {data_.data(), data_.size()};
    if (animated_)
        if (auto failed = FirstFrame(&image_))
            return failed;
    void *rows = mmap(nullptr, static_cast<size_t>(PixelBytes()), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (rows == MAP_FAILED)
        return Failure{HostError::OutOfMemory, ""};
    rows_ = static_cast<uint8_t *>(rows);
    if (!WebPInitDecoderConfig(&config_))
        return Failure{HostError::CorruptImage, "libwebp is not the version built against"};
    config_.options.use_threads = 1;
    config_.output.colorspace = channels_ == 4 ? MODE_BGRA : MODE_BGR;
    config_.output.is_external_memory = 1;
    config_.output.u.RGBA.rgba = rows_;
    config_.output.u.RGBA.stride = width_ * channels_;
    config_.output.u.RGBA.size = static_cast<size_t>(PixelBytes());
    if (!(decoder_ = WebPIDecode(nullptr, 0, &config_)))
        return Failure{HostError::OutOfMemory, ""};
    return std::nullopt;
}

// Feeds the decoder until it has decoded past row.
std::optional<Failure> WebpSource::DecodePast(int32_t row) {
    while (decodedRows_ <= row) {
        if (fed_ == image_.size)
            return Failure{HostError::CorruptImage, "libwebp cannot decode it"};
        fed_ = std::min(image_.size, fed_ + FeedBytes);
        const VP8StatusCode status = WebPIUpdate(decoder_, image_.bytes, fed_);
        if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED)
            return Failure{status == VP8_STATUS_OUT_OF_MEMORY ? HostError::OutOfMemory
                                                              : HostError::CorruptImage,
                           status == VP8_STATUS_OUT_OF_MEMORY ? "" : "libwebp cannot decode it"};
        int lastY = 0;
        if (WebPIDecGetRGB(decoder_, &lastY, nullptr, nullptr, nullptr))
            decodedRows_ = lastY;
    }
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
    if (auto failed = DecodePast(nextRow_))
        return failed;
    const size_t bytes = static_cast<size_t>(width_) * static_cast<size_t>(channels_);
    std::memcpy(row, rows_ + bytes * static_cast<size_t>(nextRow_++), bytes);
    // libwebp writes each row once, and never reads it back
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t read = bytes * static_cast<size_t>(nextRow_) / page * page;
    if (read >= given_ + ReleaseBytes) {
        madvise(rows_ + given_, read - given_, MADV_DONTNEED);
        given_ = read;
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSource> OpenWebpSource(FILE *file, const DecodeLimits &limits,
                                            Failure *failure) {
    return OpenCodec<ImageSource>(std::make_unique<WebpSource>(file), failure, limits);
}
