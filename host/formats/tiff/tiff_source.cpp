// TIFF decoding through libtiff, of one image in the file at a time, the
// first unless turned to another. 8-bit
// RGB and grey, with or without alpha, in strips, are read as they are;
// everything else libtiff decodes (tiles, 16-bit, palette, other colour
// models and compressions) comes through its RGBA reader. Either way a
// strip, or a row of tiles, at a time, and associated (premultiplied)
// alpha is undone so that the plug-in sees the colours themselves.
#include "formats/codec_open.h"
#include "formats/image_limits.h"
#include "formats/image_source.h"
#include "formats/tiff/tiff_codec.h"
#include "formats/tiff/tiff_file.h"
#include "values/uncounted_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A tile is decoded whole, four bytes a pixel, whatever part of it the
// image covers.
constexpr uint64_t MaxTilePixels = uint64_t{1} << 26;

uint8_t Unpremultiplied(uint8_t value, uint8_t alpha) {
    if (alpha == 0)
        return 0;
    return static_cast<uint8_t>(std::min(255, (value * 255 + alpha / 2) / alpha));
}

class TiffSource final : public ImageSource {
public:
    explicit TiffSource(FILE *file) : stream_(file) {}

    std::optional<Failure> Open(uint64_t pixelCap);
    uint64_t WholeImageBytes() const override;
    std::optional<Failure> Start(uint64_t) override { return std::nullopt; }
    std::optional<Failure> ReadRow(uint8_t *row) override;
    std::optional<Failure> Finish() override;
    std::optional<Failure> TurnTo(int page) override;

private:
    std::optional<Failure> Header();
    Failure Failed() const {
        return Failure{HostError::CorruptImage, tiff_.error.empty() ? "unreadable" : tiff_.error};
    }
    std::optional<Failure> ReadBand();
    void CopyMetadata();

    FILE *stream_;
    uint64_t pixelCap_ = 0;
    TiffFile tiff_;
    bool direct_ = false; // 8-bit contiguous samples read as they are
    bool tiled_ = false;
    bool associated_ = false; // premultiplied alpha
    uint16_t samples_ = 0;
    uint32_t bandRows_ = 0, tileWidth_ = 0;
    uint64_t decodedStripBytes_ = 0;          // libtiff's buffer for a strip or tile read as RGBA
    uint32_t bandStart_ = 0, bandLength_ = 0; // rows of the image in the band
    std::vector<uint8_t> band_; // direct: samples; else RGBA words, as libtiff lays them
    std::vector<uint32_t> tile_;
    uint32_t nextRow_ = 0;
};

std::optional<Failure> TiffSource::Open(uint64_t pixelCap) {
    if (!tiff_.Open(stream_, "r", MaxTiffAllocation))
        return Failure{HostError::CorruptImage, tiff_.error};
    pixelCap_ = pixelCap;
    pages_ = std::max<int>(1, TIFFNumberOfDirectories(tiff_.tiff));
    return Header();
}

std::optional<Failure> TiffSource::TurnTo(int page) {
    if (!TIFFSetDirectory(tiff_.tiff, static_cast<tdir_t>(page - 1)))
        return Failed();
    metadata_ = ImageMetadata{};
    band_.clear(); // of the page read before, if one was
    nextRow_ = bandStart_ = bandLength_ = 0;
    return Header();
}

std::optional<Failure> TiffSource::Header() {
    TIFF *tiff = tiff_.tiff;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, extraCount = 0;
    uint16_t *extra = nullptr;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples_);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return Failure{HostError::CorruptImage, "no photometric interpretation"};
    if (auto failure = CheckDimensions(width, height, pixelCap_))
        return failure;
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);

    char why[1024] = "";
    if (!TIFFRGBAImageOK(tiff, why))
        return Failure{HostError::UnsupportedImage, why};
    tiled_ = TIFFIsTiled(tiff) != 0;
    const bool alpha = extraCount > 0 &&
                       (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA ||
                        (extra[0] == EXTRASAMPLE_UNSPECIFIED && samples_ > 3));
    associated_ = alpha && extra[0] != EXTRASAMPLE_UNASSALPHA;
    const uint16_t colour = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    direct_ = !tiled_ && bits == 8 && planar == PLANARCONFIG_CONTIG &&
              (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_MINISBLACK) &&
              samples_ == colour + (alpha ? 1 : 0);
    channels_ = alpha ? 4 : 3;

    if (tiled_) {
        uint32_t tileHeight = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth_);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        if (tileWidth_ == 0 || tileHeight == 0)
            return Failure{HostError::CorruptImage, "tiles of no size"};
        if (uint64_t{tileWidth_} * tileHeight > MaxTilePixels)
            return Failure{HostError::UnsupportedImage, "tiles of more than 67,108,864 pixels"};
        bandRows_ = tileHeight; // libtiff hands out whole tiles, past the image's edge too
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &bandRows_);
        bandRows_ = std::min(std::max<uint32_t>(bandRows_, 1), height);
    }
    // Read as RGBA, a strip or tile is decoded whole into a buffer of
    // libtiff's own first: 8 bytes a pixel for 16-bit RGBA, where the band
    // holds 4.
    if (!direct_)
        decodedStripBytes_ = tiled_ ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    CopyMetadata();
    return std::nullopt;
}

// What a band of rows and a tile cost, which for a file of one strip is
// the image, and for a lying header could be anything.
uint64_t TiffSource::WholeImageBytes() const {
    const uint64_t band = uint64_t{bandRows_} * static_cast<uint64_t>(width_) * 4 +
                          uint64_t{tileWidth_} * bandRows_ * 4 + decodedStripBytes_;
    return band > UncountedBufferBytes ? band : 0;
}

void TiffSource::CopyMetadata() {
    uint32_t count = 0;
    void *data = nullptr;
    if (TIFFGetField(tiff_.tiff, TIFFTAG_ICCPROFILE, &count, &data) && data) {
        std::vector<uint8_t> profile(static_cast<uint8_t *>(data),
                                     static_cast<uint8_t *>(data) + count);
        if (IsRgbProfile(profile))
            metadata_.iccProfile = profile;
        else if (IsGreyProfile(profile))
            metadata_.greyProfile = profile;
    }
    if (TIFFGetField(tiff_.tiff, TIFFTAG_XMLPACKET, &count, &data) && data)
        metadata_.xmp.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + count);
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tiff_.tiff, TIFFTAG_XRESOLUTION, &x) &&
        TIFFGetField(tiff_.tiff, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0 && x < 1e9f &&
        y < 1e9f) {
        TIFFGetFieldDefaulted(tiff_.tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
        metadata_.density =
            Density{unit == RESUNIT_CENTIMETER ? Density::PerCentimetre
                    : unit == RESUNIT_INCH     ? Density::PerInch
                                               : Density::AspectOnly,
                    static_cast<uint32_t>(std::lround(x)), static_cast<uint32_t>(std::lround(y))};
    }
}

std::optional<Failure> TiffSource::ReadBand() {
    TIFF *tiff = tiff_.tiff;
    const size_t width = static_cast<size_t>(width_);
    bandStart_ = nextRow_ / bandRows_ * bandRows_;
    bandLength_ = std::min(bandRows_, static_cast<uint32_t>(height_) - bandStart_);
    if (direct_) {
        band_.resize(width * samples_ * bandRows_);
        const tmsize_t want = static_cast<tmsize_t>(width * samples_ * bandLength_);
        if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, bandStart_, 0), band_.data(), want) <
            want)
            return Failed();
        return std::nullopt;
    }
    band_.resize(width * 4 * bandRows_);
    auto *words = reinterpret_cast<uint32_t *>(band_.data());
    if (!tiled_) {
        if (!TIFFReadRGBAStrip(tiff, bandStart_, words))
            return Failed();
        return std::nullopt;
    }
    // A row of tiles, each upside down as libtiff hands it out, put together
    // upside down too, so that the band reads like a strip.
    tile_.resize(size_t{tileWidth_} * bandRows_);
    for (uint32_t x = 0; x < static_cast<uint32_t>(width_); x += tileWidth_) {
        if (!TIFFReadRGBATile(tiff, x, bandStart_, tile_.data()))
            return Failed();
        const uint32_t columns = std::min(tileWidth_, static_cast<uint32_t>(width_) - x);
        for (uint32_t r = 0; r < bandLength_; ++r)
            std::memcpy(words + (bandLength_ - 1 - r) * width + x,
                        tile_.data() + size_t{bandRows_ - 1 - r} * tileWidth_,
                        columns * sizeof(uint32_t));
    }
    return std::nullopt;
}

std::optional<Failure> TiffSource::ReadRow(uint8_t *row) {
    if (nextRow_ >= bandStart_ + bandLength_ || nextRow_ < bandStart_ || band_.empty())
        if (auto failed = ReadBand())
            return failed;
    const uint32_t inBand = nextRow_ - bandStart_;
    ++nextRow_;
    const size_t width = static_cast<size_t>(width_);
    if (direct_) {
        const uint8_t *from = band_.data() + size_t{inBand} * width * samples_;
        const bool grey = samples_ < 3;
        for (size_t x = 0; x < width; ++x, from += samples_, row += channels_) {
            const uint8_t alpha = channels_ == 4 ? from[samples_ - 1] : 255;
            const uint8_t red = from[0], green = from[grey ? 0 : 1], blue = from[grey ? 0 : 2];
            row[0] = associated_ ? Unpremultiplied(blue, alpha) : blue;
            row[1] = associated_ ? Unpremultiplied(green, alpha) : green;
            row[2] = associated_ ? Unpremultiplied(red, alpha) : red;
            if (channels_ == 4)
                row[3] = alpha;
        }
        return std::nullopt;
    }
    // libtiff's RGBA bands start at their bottom row, alpha premultiplied
    const auto *words =
        reinterpret_cast<const uint32_t *>(band_.data()) + size_t{bandLength_ - 1 - inBand} * width;
    for (size_t x = 0; x < width; ++x, row += channels_) {
        const uint32_t pixel = words[x];
        const uint8_t alpha = static_cast<uint8_t>(TIFFGetA(pixel));
        const bool undo = channels_ == 4;
        row[0] = undo ? Unpremultiplied(static_cast<uint8_t>(TIFFGetB(pixel)), alpha)
                      : static_cast<uint8_t>(TIFFGetB(pixel));
        row[1] = undo ? Unpremultiplied(static_cast<uint8_t>(TIFFGetG(pixel)), alpha)
                      : static_cast<uint8_t>(TIFFGetG(pixel));
        row[2] = undo ? Unpremultiplied(static_cast<uint8_t>(TIFFGetR(pixel)), alpha)
                      : static_cast<uint8_t>(TIFFGetR(pixel));
        if (channels_ == 4)
            row[3] = alpha;
    }
    return std::nullopt;
}

std::optional<Failure> TiffSource::Finish() {
    if (!tiff_.error.empty())
        return Failed();
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSource> OpenTiffSource(FILE *file, uint64_t pixelCap, Failure *failure) {
    return OpenCodec<ImageSource>(std::make_unique<TiffSource>(file), failure, pixelCap);
}
