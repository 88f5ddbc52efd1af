/*
 * Replaces the JPEG thumbnail inside an EXIF block with a toned, upright one. The thumbnail is cut
 * out by offset and length, decoded to memory, read through an upright view into the module and
 * encoded again, then written back into a copy of the block. One in-memory object is both the
 * source and the sink of that run. A thumbnail that fails on the way is not reported as an error:
 * the block comes back without IFD1, so a preview in the old colours never stays behind.
 */
#include "run/pipeline/thumbnail_toning.h"

#include "formats/exif/exif_thumbnail.h"
#include "formats/image_sink.h"
#include "formats/image_source.h"
#include "formats/jpeg/jpeg_bytes.h"
#include "formats/jpeg/jpeg_markers.h"
#include "run/pipeline/non_owning_source.h"
#include "run/pipeline/toning_at_strength.h"
#include "run/steps/upright_source.h"

#include <algorithm>
#include <cstring>

namespace {

// A thumbnail is a preview: far smaller than this, and one that claims
// more is not worth the memory.
constexpr uint64_t MaxThumbnailPixels = uint64_t{1} << 20;
constexpr int ThumbnailQuality = 90;
// The EXIF prefix shares the marker's data with the block, so its bytes come off the limit.
constexpr size_t MaxExifBytes = MaxMarkerData - sizeof ExifPrefix;

// The module's rows read from one image, stored in the orientation given,
// and stored to another, of the size they come in.
class ImageInMemory final : public ImageSource, public ImageSink {
public:
    // Both images are held by reference and must outlive this object. The size is taken from the
    // image read; the one written may still be empty here.
    ImageInMemory(const BgrImage &from, uint16_t orientation, BgrImage &to) : from_(from), to_(to) {
        width_ = static_cast<int32_t>(from.width);
        height_ = static_cast<int32_t>(from.height);
        channels_ = 3;
        metadata_.orientation = orientation;
    }
    uint64_t WholeImageBytes() const override { return 0; }
    std::optional<Failure> Start(uint64_t) override { return std::nullopt; }
    std::optional<Failure> ReadRow(uint8_t *row) override {
        // Rows go out strictly in order, with no check against the height, so a caller may read at
        // most height rows.
        std::memcpy(row, from_.pixels.data() + read_++ * RowBytes(from_), RowBytes(from_));
        return std::nullopt;
    }
    std::optional<Failure> WriteRow(const uint8_t *row) override {
        // The row length comes from the target's width at each call, so width and pixels must be
        // set before the first row arrives.
        std::memcpy(to_.pixels.data() + written_++ * RowBytes(to_), row, RowBytes(to_));
        return std::nullopt;
    }
    std::optional<Failure> Finish() override { return std::nullopt; }
    std::optional<Failure> Finish(const ImageMetadata &) override { return std::nullopt; }

private:
    static size_t RowBytes(const BgrImage &image) { return size_t{image.width} * 3; }

    const BgrImage &from_;
    BgrImage &to_;
    uint32_t read_ = 0, written_ = 0;
};

std::optional<std::vector<uint8_t>> TonedJpeg(const PluginModule &module,
                                              const std::vector<uint8_t> &jpeg, int strength,
                                              uint16_t orientation) {
    // The pixel cap is given to the decoder because the size a thumbnail claims comes from the
    // file.
    std::optional<BgrImage> image = DecodeJpegBytes(jpeg, MaxThumbnailPixels);
    if (!image || image->width == 0 || image->height == 0)
        return std::nullopt;
    BgrImage toned;
    ImageInMemory rows(*image, orientation, toned);
    const std::unique_ptr<ImageSource> upright = Upright(NonOwning(rows));
    // A returned value is a failure, here and from the toning below. The image is already in
    // memory, so no memory limit is needed.
    if (upright->Start(UINT64_MAX))
        return std::nullopt;
    toned.width = static_cast<uint32_t>(upright->Width());
    toned.height = static_cast<uint32_t>(upright->Height());
    // Turning may swap the sides but keeps the pixel count: 160x120 turned to 120x160 is 57600
    // bytes either way.
    toned.pixels.resize(image->pixels.size());
    if (ToneAtStrength(module, *upright, rows, strength, FileEvents{}))
        return std::nullopt;
    return EncodeJpegBytes(toned, ThumbnailQuality);
}

} // namespace

std::vector<uint8_t> WithTonedThumbnail(const PluginModule &module,
                                        const std::vector<uint8_t> &exif, int strength,
                                        uint16_t orientation) {
    if (!HasExifIfd1(exif))
        return exif;
    const std::optional<ExifThumbnail> thumbnail = FindExifThumbnail(exif);
    if (!thumbnail)
        return WithoutExifIfd1(exif);
    const std::vector<uint8_t> colour(exif.begin() + thumbnail->offset,
                                      exif.begin() + thumbnail->offset + thumbnail->length);
    const std::optional<std::vector<uint8_t>> toned =
        TonedJpeg(module, colour, strength, orientation);
    if (!toned)
        return WithoutExifIfd1(exif);
    std::vector<uint8_t> rewritten = WithExifThumbnail(exif, *thumbnail, *toned);
    // A block that came in longer than a marker holds may stay that long but not grow; a shorter
    // one may grow up to the marker's limit.
    if (rewritten.size() > std::max(MaxExifBytes, exif.size()))
        return WithoutExifIfd1(exif);
    return rewritten;
}
