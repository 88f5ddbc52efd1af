// WebP encoding through libwebp and its muxer: lossy at --webp-quality, or
// lossless (keeping the colour under transparent pixels), with the ICC
// profile, EXIF and XMP. libwebp encodes whole images, so the rows are
// gathered first, within the memory budget.
#include "formats/codec_open.h"
#include "formats/image_sink.h"
#include "formats/webp/webp_codec.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

class WebpSink final : public ImageSink {
public:
    explicit WebpSink(FILE *file) : file_(file) {}

    std::optional<Failure> Open(const ImageShape &shape, const ImageMetadata &metadata,
                                const EncodeSettings &settings, std::vector<std::string> *);
    std::optional<Failure> WriteRow(const uint8_t *row) override;
    std::optional<Failure> Finish(const ImageMetadata &) override;

private:
    std::optional<Failure> Encode(WebPMemoryWriter *written);

    FILE *file_;
    ImageShape shape_{};
    EncodeSettings settings_;
    ImageMetadata metadata_;
    std::vector<uint8_t> pixels_;
    size_t filled_ = 0;
};

std::optional<Failure> WebpSink::Open(const ImageShape &shape, const ImageMetadata &metadata,
                                      const EncodeSettings &settings, std::vector<std::string> *) {
    shape_ = shape;
    settings_ = settings;
    if (!settings.strip) {
        metadata_ = metadata;
        metadata_.exif = ExifToWrite(metadata);
    }
    pixels_.resize(static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height) *
                   static_cast<size_t>(shape.channels));
    return std::nullopt;
}

std::optional<Failure> WebpSink::WriteRow(const uint8_t *row) {
    const size_t bytes = static_cast<size_t>(shape_.width) * static_cast<size_t>(shape_.channels);
    std::memcpy(pixels_.data() + filled_, row, bytes);
    filled_ += bytes;
    return std::nullopt;
}

// A lossy image's prediction modes go in a first partition of at most
// 512 KiB. Past that libwebp encodes the whole image again with the bits a
// macroblock's modes may take halved, and again, until they fit: at 96 Mpix
// up to five passes, each as long as the first. A photo's modes fit up to
// about 24 Mpix; past it the bits allowed are cut from the start, as far as
// the passes would have cut them for the photos measured (to a sixteenth
// at 96 Mpix: one pass, within 1 % of the size and 0.1 dB of the PSNR).
// The bits go with the square of 100 less libwebp's limit, so that
// remainder falls as the area grows.
int ModesPartitionLimit(const ImageShape &shape) {
    constexpr double ModesFitPixels = 24e6;
    const double pixels = static_cast<double>(shape.width) * static_cast<double>(shape.height);
    if (pixels <= ModesFitPixels)
        return 0;
    return static_cast<int>(std::lround(100 * (1 - ModesFitPixels / pixels)));
}

std::optional<Failure> WebpSink::Encode(WebPMemoryWriter *written) {
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        return Failure{HostError::CannotWrite, "libwebp is not the version built against"};
    config.quality = static_cast<float>(settings_.webpQuality);
    config.lossless = settings_.webpLossless ? 1 : 0;
    config.exact = settings_.webpLossless ? 1 : 0; // transparent pixels keep their colour
    // Lossy data is YUV: imported so, the picture is converted once and
    // held smaller, to the same bytes as from ARGB. A second thread
    // analyses while the first encodes, to the same bytes as well.
    picture.use_argb = settings_.webpLossless ? 1 : 0;
    config.thread_level = 1;
    config.partition_limit = ModesPartitionLimit(shape_);
    picture.width = shape_.width;
    picture.height = shape_.height;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = written;
    const int stride = shape_.width * shape_.channels;
    const bool imported = shape_.channels == 4
                              ? WebPPictureImportBGRA(&picture, pixels_.data(), stride)
                              : WebPPictureImportBGR(&picture, pixels_.data(), stride);
    std::vector<uint8_t>().swap(pixels_); // the picture holds them now
    const bool encoded = imported && WebPEncode(&config, &picture);
    const WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    if (!encoded)
        return Failure{
            error == VP8_ENC_ERROR_OUT_OF_MEMORY ? HostError::OutOfMemory : HostError::CannotWrite,
            error == VP8_ENC_ERROR_OUT_OF_MEMORY ? "" : "libwebp error " + std::to_string(error)};
    return std::nullopt;
}

std::optional<Failure> WebpSink::Finish(const ImageMetadata &) {
    WebPMemoryWriter written;
    WebPMemoryWriterInit(&written);
    std::optional<Failure> failure = Encode(&written);
    WebPData image = {written.mem, written.size}, assembled = {nullptr, 0};
    const bool plain =
        metadata_.iccProfile.empty() && metadata_.exif.empty() && metadata_.xmp.empty();
    if (!failure && !plain) {
        WebPMux *mux = WebPMuxNew();
        bool muxed = mux && WebPMuxSetImage(mux, &image, 0) == WEBP_MUX_OK;
        auto set = [&](const char *fourcc, const std::vector<uint8_t> &bytes) {
            WebPData chunk = {bytes.data(), bytes.size()};
            muxed =
                muxed && (bytes.empty() || WebPMuxSetChunk(mux, fourcc, &chunk, 1) == WEBP_MUX_OK);
        };
        set("ICCP", metadata_.iccProfile);
        set("EXIF", metadata_.exif);
        set("XMP ", metadata_.xmp);
        muxed = muxed && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
        WebPMuxDelete(mux);
        if (!muxed)
            failure = Failure{HostError::CannotWrite, "libwebp cannot add the metadata"};
    }
    const WebPData &out = plain ? image : assembled;
    if (!failure && std::fwrite(out.bytes, 1, out.size, file_) != out.size)
        failure = Failure{HostError::CannotWrite, std::strerror(errno)};
    WebPDataClear(&assembled);
    WebPMemoryWriterClear(&written);
    return failure;
}

} // namespace

std::unique_ptr<ImageSink> OpenWebpSink(FILE *file, const ImageShape &shape,
                                        const ImageMetadata &metadata,
                                        const EncodeSettings &settings, WorkerPool &,
                                        std::vector<std::string> *warnings, Failure *failure) {
    return OpenCodec<ImageSink>(std::make_unique<WebpSink>(file), failure, shape, metadata,
                                settings, warnings);
}
