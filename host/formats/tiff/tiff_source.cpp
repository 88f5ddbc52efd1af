// TIFF decoding through libtiff, of one image in the file at a time, the
// first unless turned to another. Grey,
// RGB and palette samples of 8 bits, and grey and RGB of 16, with or
// without alpha, in strips or tiles, are read as stored (tiff_samples.h);
// everything else libtiff decodes (other depths, colour models and
// compressions) comes through its RGBA reader. Either way a strip, or a
// row of tiles, at a time, and associated (premultiplied) alpha is undone
// so that the plug-in sees the colours themselves.
#include "formats/codec_open.h"
#include "formats/image_limits.h"
#include "formats/image_source.h"
#include "formats/metadata_allowance.h"
#include "formats/tiff/tiff_codec.h"
#include "formats/tiff/tiff_exif.h"
#include "formats/tiff/tiff_file.h"
#include "formats/tiff/tiff_samples.h"
#include "values/uncounted_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A tile is decoded whole, four bytes a pixel, whatever part of it the
// image covers.
constexpr uint64_t MaxTilePixels = uint64_t{1} << 26;

class TiffSource final : public ImageSource {
public:
    explicit TiffSource(FILE *file) : stream_(file) {}

    std::optional<Failure> Open(const DecodeLimits &limits);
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
    bool ReadsAsStored(uint16_t bits, uint16_t photometric, uint16_t planar, bool alpha);
    std::optional<Failure> ReadBand();
    std::optional<Failure> ReadStoredTiles();
    std::optional<Failure> ReadRgbaTiles();
    void CopyMetadata();

    FILE *stream_;
    DecodeLimits limits_{0};
    TiffFile tiff_;
    bool stored_ = false; // samples read as they are, not through the RGBA reader
    bool tiled_ = false;
    TiffSampleLayout layout_;
    uint32_t bandRows_ = 0, tileWidth_ = 0;
    uint64_t decodedStripBytes_ = 0;          // libtiff's buffer for a strip or tile read as RGBA
    uint32_t bandStart_ = 0, bandLength_ = 0; // rows of the image in the band
    std::vector<uint8_t> band_; // stored: samples; else RGBA words, as libtiff lays them
    std::vector<uint8_t> tile_;
    std::vector<uint8_t> rgba_; // a row of the RGBA reader's words as samples
    uint32_t nextRow_ = 0;
};

std::optional<Failure> TiffSource::Open(const DecodeLimits &limits) {
    if (!tiff_.Open(stream_, "r", MaxTiffAllocation))
        return Failure{HostError::CorruptImage, tiff_.error};
    limits_ = limits;
    pages_ = std::max<int>(1, TIFFNumberOfDirectories(tiff_.tiff));
    return Header();
}

// libtiff sets a directory by walking the chain from the first, a read
// and a seek a page when the file is not mapped: the next page is read
// from the one before, or turning through every page would cost the
// square of their count.
std::optional<Failure> TiffSource::TurnTo(int page) {
    const tdir_t directory = static_cast<tdir_t>(page - 1);
    const bool next = directory > 0 && TIFFCurrentDirectory(tiff_.tiff) == directory - 1;
    if (!(next ? TIFFReadDirectory(tiff_.tiff) : TIFFSetDirectory(tiff_.tiff, directory)))
        return Failed();
    metadata_ = ImageMetadata{};
    band_.clear(); // of the page read before, if one was
    nextRow_ = bandStart_ = bandLength_ = 0;
    return Header();
}

std::optional<Failure> TiffSource::Header() {
    TIFF *tiff = tiff_.tiff;
    layout_ = TiffSampleLayout{}; // a page's own, not the one before's
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, extraCount = 0, samples = 0;
    uint16_t *extra = nullptr;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return Failure{HostError::CorruptImage, "no photometric interpretation"};
    if (auto failure = CheckDimensions(width, height, limits_.pixels))
        return failure;
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);

    char why[1024] = "";
    if (!TIFFRGBAImageOK(tiff, why))
        return Failure{HostError::UnsupportedImage, why};
    tiled_ = TIFFIsTiled(tiff) != 0;
    const bool alpha = extraCount > 0 &&
                       (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA ||
                        (extra[0] == EXTRASAMPLE_UNSPECIFIED && samples > 3));
    layout_.alpha = alpha;
    layout_.associated = alpha && extra[0] != EXTRASAMPLE_UNASSALPHA;
    layout_.colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    stored_ = samples == layout_.colours + (alpha ? 1 : 0) &&
              ReadsAsStored(bits, photometric, planar, alpha);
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
    // libtiff's own first, as large as its samples stored; so is a stored
    // tile, whose band is put together from it. Stored strips are decoded
    // into the band itself.
    decodedStripBytes_ = stored_ && !tiled_ ? 0
                         : tiled_           ? TIFFTileSize64(tiff)
                                            : TIFFStripSize64(tiff);
    CopyMetadata();
    return std::nullopt;
}

// Contiguous 8- and 16-bit grey and RGB, and 8-bit palettes, which
// libtiff's RGBA reader would reduce to 8 bits unlike PNG, or not read.
bool TiffSource::ReadsAsStored(uint16_t bits, uint16_t photometric, uint16_t planar, bool alpha) {
    if (planar != PLANARCONFIG_CONTIG)
        return false;
    layout_.bits = bits;
    if (photometric == PHOTOMETRIC_PALETTE) {
        if (bits != 8 || alpha ||
            !TIFFGetField(tiff_.tiff, TIFFTAG_COLORMAP, &layout_.palette[0], &layout_.palette[1],
                          &layout_.palette[2]))
            return false;
        layout_.paletteOf8Bits = true;
        for (const uint16_t *map : layout_.palette)
            layout_.paletteOf8Bits =
                layout_.paletteOf8Bits &&
                std::all_of(map, map + 256, [](uint16_t entry) { return entry < 256; });
        return true;
    }
    return (bits == 8 || bits == 16) &&
           (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_MINISBLACK);
}

// What a band of rows and a tile cost, which for a file of one strip is
// the image, and for a lying header could be anything.
uint64_t TiffSource::WholeImageBytes() const {
    // 16-bit samples stored take up to 8 bytes a pixel, RGBA words 4
    const uint64_t pixelBytes = std::max<uint64_t>(4, stored_ ? layout_.PixelBytes() : 0);
    const uint64_t band = uint64_t{bandRows_} * static_cast<uint64_t>(width_) * pixelBytes +
                          uint64_t{tileWidth_} * bandRows_ * pixelBytes + decodedStripBytes_;
    return band > UncountedBufferBytes ? band : 0;
}

void TiffSource::CopyMetadata() {
    MetadataAllowance allowance(limits_.metadataBytes);
    uint32_t count = 0;
    void *data = nullptr;
    if (TIFFGetField(tiff_.tiff, TIFFTAG_ICCPROFILE, &count, &data) && data &&
        allowance.Keep("ICC profile", count)) {
        uint16_t photometric = 0;
        TIFFGetField(tiff_.tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        PlaceProfile(&metadata_,
                     std::vector<uint8_t>(static_cast<uint8_t *>(data),
                                          static_cast<uint8_t *>(data) + count),
                     photometric == PHOTOMETRIC_MINISBLACK ||
                         photometric == PHOTOMETRIC_MINISWHITE);
    }
    if (TIFFGetField(tiff_.tiff, TIFFTAG_XMLPACKET, &count, &data) && data &&
        allowance.Keep("XMP packet", count))
        metadata_.xmp.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + count);
    metadata_.exif = ReadTiffExif(tiff_, &allowance, &metadata_.leftOut);
    allowance.NoteLeftOut(&metadata_.leftOut);
    for (uint32_t tag : tiff_.unreadTags)
        metadata_.leftOut.push_back("TIFF tag " + std::to_string(tag) +
                                    ", of a type libtiff cannot read");
    tiff_.unreadTags.clear();
    uint16_t orientation = 0;
    if (TIFFGetField(tiff_.tiff, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 &&
        orientation <= 8)
        metadata_.orientation = orientation;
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
    if (stored_) {
        const size_t rowBytes = width * layout_.PixelBytes();
        band_.resize(rowBytes * bandRows_);
        if (tiled_)
            return ReadStoredTiles();
        const tmsize_t want = static_cast<tmsize_t>(rowBytes * bandLength_);
        if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, bandStart_, 0), band_.data(), want) <
            want)
            return Failed();
        return std::nullopt;
    }
    band_.resize(width * 4 * bandRows_);
    if (tiled_)
        return ReadRgbaTiles();
    if (!TIFFReadRGBAStrip(tiff, bandStart_, reinterpret_cast<uint32_t *>(band_.data())))
        return Failed();
    return std::nullopt;
}

// A row of tiles, each put where its columns go in the band's rows.
std::optional<Failure> TiffSource::ReadStoredTiles() {
    const size_t pixelBytes = layout_.PixelBytes(), width = static_cast<size_t>(width_);
    tile_.resize(size_t{tileWidth_} * bandRows_ * pixelBytes);
    for (uint32_t x = 0; x < static_cast<uint32_t>(width_); x += tileWidth_) {
        if (TIFFReadEncodedTile(tiff_.tiff, TIFFComputeTile(tiff_.tiff, x, bandStart_, 0, 0),
                                tile_.data(), static_cast<tmsize_t>(tile_.size())) < 0)
            return Failed();
        const uint32_t columns = std::min(tileWidth_, static_cast<uint32_t>(width_) - x);
        for (uint32_t r = 0; r < bandLength_; ++r)
            std::memcpy(band_.data() + (r * width + x) * pixelBytes,
                        tile_.data() + size_t{r} * tileWidth_ * pixelBytes, columns * pixelBytes);
    }
    return std::nullopt;
}

// A row of tiles, each upside down as libtiff hands it out, put together
// upside down too, so that the band reads like a strip.
std::optional<Failure> TiffSource::ReadRgbaTiles() {
    const size_t width = static_cast<size_t>(width_);
    auto *words = reinterpret_cast<uint32_t *>(band_.data());
    tile_.resize(size_t{tileWidth_} * bandRows_ * sizeof(uint32_t));
    auto *tile = reinterpret_cast<uint32_t *>(tile_.data());
    for (uint32_t x = 0; x < static_cast<uint32_t>(width_); x += tileWidth_) {
        if (!TIFFReadRGBATile(tiff_.tiff, x, bandStart_, tile))
            return Failed();
        const uint32_t columns = std::min(tileWidth_, static_cast<uint32_t>(width_) - x);
        for (uint32_t r = 0; r < bandLength_; ++r)
            std::memcpy(words + (bandLength_ - 1 - r) * width + x,
                        tile + size_t{bandRows_ - 1 - r} * tileWidth_, columns * sizeof(uint32_t));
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
    if (stored_) {
        ConvertTiffSamples(layout_, band_.data() + size_t{inBand} * width * layout_.PixelBytes(),
                           width, row);
        return std::nullopt;
    }
    // libtiff's RGBA bands start at their bottom row, alpha premultiplied
    const auto *words =
        reinterpret_cast<const uint32_t *>(band_.data()) + size_t{bandLength_ - 1 - inBand} * width;
    const size_t samples = static_cast<size_t>(channels_);
    rgba_.resize(width * samples);
    for (size_t x = 0; x < width; ++x) {
        const uint32_t pixel = words[x];
        const uint8_t rgba[4] = {
            static_cast<uint8_t>(TIFFGetR(pixel)), static_cast<uint8_t>(TIFFGetG(pixel)),
            static_cast<uint8_t>(TIFFGetB(pixel)), static_cast<uint8_t>(TIFFGetA(pixel))};
        std::memcpy(rgba_.data() + x * samples, rgba, samples);
    }
    TiffSampleLayout premultiplied;
    premultiplied.alpha = premultiplied.associated = channels_ == 4;
    ConvertTiffSamples(premultiplied, rgba_.data(), width, row);
    return std::nullopt;
}

std::optional<Failure> TiffSource::Finish() {
    if (!tiff_.error.empty())
        return Failed();
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSource> OpenTiffSource(FILE *file, const DecodeLimits &limits,
                                            Failure *failure) {
    return OpenCodec<ImageSource>(std::make_unique<TiffSource>(file), failure, limits);
}
