#include "run/pipeline/thumbnail_toning.h"

#include "formats/exif/exif_thumbnail.h"
#include "formats/image_sink.h"
#include "formats/image_source.h"
#include "formats/jpeg/jpeg_bytes.h"
#include "formats/jpeg/jpeg_markers.h"
#include "run/pipeline/toning_at_strength.h"

#include <algorithm>
#include <cstring>

namespace {

// A thumbnail is a preview: far smaller than this, and one that claims
// more is not worth the memory.
constexpr uint64_t MaxThumbnailPixels = uint64_t{1} << 20;
constexpr int ThumbnailQuality = 90;
constexpr size_t MaxExifBytes = MaxMarkerData - sizeof ExifPrefix;

// The module's rows read from one image and stored to another of its size.
class ImageInMemory final : public ImageSource, public ImageSink {
public:
    ImageInMemory(const BgrImage &from, BgrImage &to) : from_(from), to_(to) {
        width_ = static_cast<int32_t>(from.width);
        height_ = static_cast<int32_t>(from.height);
        channels_ = 3;
    }
    uint64_t WholeImageBytes() const override { return 0; }
    std::optional<Failure> Start(uint64_t) override { return std::nullopt; }
    std::optional<Failure> ReadRow(uint8_t *row) override {
        std::memcpy(row, from_.pixels.data() + read_++ * RowBytes(), RowBytes());
        return std::nullopt;
    }
    std::optional<Failure> WriteRow(const uint8_t *row) override {
        std::memcpy(to_.pixels.data() + written_++ * RowBytes(), row, RowBytes());
        return std::nullopt;
    }
    std::optional<Failure> Finish() override { return std::nullopt; }
    std::optional<Failure> Finish(const ImageMetadata &) override { return std::nullopt; }

private:
    size_t RowBytes() const { return size_t{from_.width} * 3; }

    const BgrImage &from_;
    BgrImage &to_;
    uint32_t read_ = 0, written_ = 0;
};

std::optional<std::vector<uint8_t>> TonedJpeg(const PluginModule &module,
                                              const std::vector<uint8_t> &jpeg, int strength) {
    std::optional<BgrImage> image = DecodeJpegBytes(jpeg, MaxThumbnailPixels);
    if (!image || image->width == 0 || image->height == 0)
        return std::nullopt;
    BgrImage toned = *image;
    ImageInMemory rows(*image, toned);
    if (ToneAtStrength(module, rows, rows, strength, FileEvents{}))
        return std::nullopt;
    return EncodeJpegBytes(toned, ThumbnailQuality);
}

} // namespace

std::vector<uint8_t> WithTonedThumbnail(const PluginModule &module,
                                        const std::vector<uint8_t> &exif, int strength) {
    if (!HasExifIfd1(exif))
        return exif;
    const std::optional<ExifThumbnail> thumbnail = FindExifThumbnail(exif);
    if (!thumbnail)
        return WithoutExifIfd1(exif);
    const std::vector<uint8_t> colour(exif.begin() + thumbnail->offset,
                                      exif.begin() + thumbnail->offset + thumbnail->length);
    const std::optional<std::vector<uint8_t>> toned = TonedJpeg(module, colour, strength);
    if (!toned)
        return WithoutExifIfd1(exif);
    std::vector<uint8_t> rewritten = WithExifThumbnail(exif, *thumbnail, *toned);
    if (rewritten.size() > std::max(MaxExifBytes, exif.size()))
        return WithoutExifIfd1(exif);
    return rewritten;
}
