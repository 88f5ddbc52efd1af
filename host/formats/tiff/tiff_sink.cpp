// TIFF encoding: 8-bit RGB in strips, Deflate with the horizontal
// predictor, alpha as an unassociated extra sample, with the ICC profile,
// EXIF, XMP, orientation and resolution, each page of a file of several with its
// own. libtiff writes the tags; the strips are compressed on the run's
// helper threads, where the time of writing a TIFF goes, and handed to
// libtiff raw, in order.
#include "formats/channel_order.h"
#include "formats/codec_open.h"
#include "formats/image_sink.h"
#include "formats/ordered_strips.h"
#include "formats/tiff/tiff_codec.h"
#include "formats/tiff/tiff_exif.h"
#include "formats/tiff/tiff_file.h"
#include "formats/tiff/tiff_strip.h"
#include "threads/worker_pool.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Raw data a strip, about: large enough to compress well and to keep the
// threads busy, small enough that readers hold one easily. A strip's rows
// depend on the width alone, so every run writes the same bytes.
constexpr size_t StripBytes = 256u << 10;

// libdeflate's level: as small as zlib's default, in less time
constexpr int DeflateLevel = 6;

// Gathers rows into strips and writes them out as TIFF pages. WriteRow collects converted rows in
// rows_; a full strip, or the page's last, goes through Submit to strips_ as a compression job,
// and the result comes back to WriteStrip, which gives it to libtiff. StartPage sets up the tags
// and counters of each page, for Open and NextPage alike. Finish must come last, since it waits
// for the remaining strips and closes the TIFF. The stream itself is not closed here.
class TiffSink final : public ImageSink {
public:
    TiffSink(FILE *file, WorkerPool &pool) : stream_(file), pool_(pool) {}

    std::optional<Failure> Open(const ImageShape &shape, const ImageMetadata &metadata,
                                const EncodeSettings &settings, std::vector<std::string> *);
    std::optional<Failure> WriteRow(const uint8_t *row) override;
    std::optional<Failure> NextPage(const ImageShape &shape,
                                    const ImageMetadata &metadata) override;
    std::optional<Failure> Finish(const ImageMetadata &) override;

private:
    Failure Failed() const { return Failure{HostError::CannotWrite, tiff_.Error()}; }

    // warnings: null for pages after the first, whose losses were said
    std::optional<Failure> StartPage(const ImageShape &shape, const ImageMetadata &metadata,
                                     std::vector<std::string> *warnings);
    std::optional<Failure> Submit();
    std::optional<Failure> WriteStrip(CompressedStrip &strip);

    FILE *stream_;
    WorkerPool &pool_;
    TiffFile tiff_;
    bool stripMetadata_ = false;
    size_t rowBytes_ = 0, rowsPerStrip_ = 1, samples_ = 3;
    // Rows of the page still to come; at zero WriteRow submits the strip even if it is not full.
    uint32_t rowsLeft_ = 0;
    std::vector<uint8_t> rows_; // of the strip being gathered
    uint32_t written_ = 0;      // strips handed to libtiff
    // Declared last and so destroyed first, while the members its callback uses through this still
    // exist.
    std::unique_ptr<OrderedStrips> strips_;
};

std::optional<Failure> TiffSink::Open(const ImageShape &shape, const ImageMetadata &metadata,
                                      const EncodeSettings &settings,
                                      std::vector<std::string> *warnings) {
    stripMetadata_ = settings.strip;
    if (!tiff_.Open(stream_, "w", MaxTiffAllocation))
        return Failed();
    return StartPage(shape, metadata, warnings);
}

// The order matters: strips still under way belong to the current directory, so they must reach
// libtiff before it is written, and StartPage then resets the strip count for the next one.
std::optional<Failure> TiffSink::NextPage(const ImageShape &shape, const ImageMetadata &metadata) {
    if (auto failed = strips_->Finish())
        return failed;
    if (!TIFFWriteDirectory(tiff_.tiff))
        return Failed();
    return StartPage(shape, metadata, nullptr);
}

std::optional<Failure> TiffSink::StartPage(const ImageShape &shape, const ImageMetadata &metadata,
                                           std::vector<std::string> *warnings) {
    samples_ = static_cast<size_t>(shape.channels);
    rowBytes_ = static_cast<size_t>(shape.width) * samples_;
    // A row is never split: at 1000 RGB pixels, 262144 / 3000 gives 87 rows a strip, while a row
    // longer than StripBytes gives 0, raised to 1. The inner max keeps an empty row from dividing
    // by zero.
    rowsPerStrip_ = std::max<size_t>(1, StripBytes / std::max<size_t>(rowBytes_, 1));
    rowsLeft_ = static_cast<uint32_t>(shape.height);
    written_ = 0;
    TIFF *tiff = tiff_.tiff;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(shape.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(shape.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, shape.channels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Set even when metadata is stripped, then as top-left, the upright default.
    TIFFSetField(tiff, TIFFTAG_ORIENTATION,
                 !stripMetadata_ && metadata.orientation ? *metadata.orientation
                                                         : ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // Must follow the compression: libtiff knows the predictor tag only once a codec that uses it
    // has been chosen. It records what the strips hold, as they arrive already compressed and
    // libtiff applies no predictor to them.
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (shape.channels == 4) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip_));
    if (!stripMetadata_) {
        if (!metadata.iccProfile.empty())
            TIFFSetField(tiff, TIFFTAG_ICCPROFILE,
                         static_cast<uint32_t>(metadata.iccProfile.size()),
                         metadata.iccProfile.data());
        // This appends to the file directly, so it has to run before strips_ exists and strip data
        // starts to flow.
        if (!metadata.exif.empty() && !WriteTiffExif(tiff_, metadata.exif, warnings))
            return Failed();
        if (!metadata.xmp.empty())
            TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<uint32_t>(metadata.xmp.size()),
                         metadata.xmp.data());
        if (metadata.density) {
            const Density &density = *metadata.density;
            const bool metre = density.unit == Density::PerMetre;
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT,
                         density.unit == Density::PerInch      ? RESUNIT_INCH
                         : density.unit == Density::AspectOnly ? RESUNIT_NONE
                                                               : RESUNIT_CENTIMETER);
            // TIFF has no unit of pixels per metre, so these become pixels per centimetre: 11811
            // per metre is written as 118.11.
            TIFFSetField(tiff, TIFFTAG_XRESOLUTION,
                         metre ? density.x / 100.0 : static_cast<double>(density.x));
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION,
                         metre ? density.y / 100.0 : static_cast<double>(density.y));
        }
    }
    // Made anew for each page, since the size of a strip follows from the page's width and
    // channels.
    strips_ = std::make_unique<OrderedStrips>(
        pool_, rowsPerStrip_ * rowBytes_,
        [this](CompressedStrip &strip) { return WriteStrip(strip); });
    return std::nullopt;
}

std::optional<Failure> TiffSink::WriteRow(const uint8_t *row) {
    // Submit moved the last buffer away, so each strip reserves its full size once instead of
    // growing row by row.
    if (rows_.empty())
        rows_.reserve(rowsPerStrip_ * rowBytes_);
    const size_t at = rows_.size();
    rows_.resize(at + rowBytes_);
    ToRgbOrder(row, rows_.data() + at, rowBytes_, samples_);
    --rowsLeft_;
    // The last strip may be shorter: 200 rows at 87 a strip go out as 87, 87 and 26.
    if (rows_.size() == rowsPerStrip_ * rowBytes_ || rowsLeft_ == 0)
        return Submit();
    return std::nullopt;
}

std::optional<Failure> TiffSink::Submit() {
    // The job shares ownership of the rows and copies the sizes instead of reaching through this,
    // so rows_ can take the next strip while a helper thread still compresses this one.
    auto rows = std::make_shared<std::vector<uint8_t>>(std::move(rows_));
    // A moved-from vector has no promised content, and WriteRow takes its write position from the
    // size, so it is emptied explicitly.
    rows_.clear();
    return strips_->Add([rows, rowBytes = rowBytes_, samples = samples_](CompressedStrip *strip) {
        return CompressTiffStrip(*rows, rowBytes, samples, DeflateLevel, &strip->bytes);
    });
}

// Strips are numbered by arrival, which is right only because strips_ returns them in the order
// they were added. The raw call stores the bytes as they are, without passing them through
// libtiff's codec.
std::optional<Failure> TiffSink::WriteStrip(CompressedStrip &strip) {
    if (TIFFWriteRawStrip(tiff_.tiff, written_++, strip.bytes.data(),
                          static_cast<tmsize_t>(strip.bytes.size())) < 0)
        return Failed();
    return std::nullopt;
}

// Waits for the strips first, as closing frees the handle they are written through. Closing also
// writes the last page's directory, so a failure there, such as a full disk, is a failure of the
// whole file.
std::optional<Failure> TiffSink::Finish(const ImageMetadata &) {
    if (auto failed = strips_->Finish())
        return failed;
    if (!tiff_.Close())
        return Failed();
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSink> OpenTiffSink(FILE *file, const ImageShape &shape,
                                        const ImageMetadata &metadata,
                                        const EncodeSettings &settings, WorkerPool &pool,
                                        std::vector<std::string> *warnings, Failure *failure) {
    return OpenCodec<ImageSink>(std::make_unique<TiffSink>(file, pool), failure, shape, metadata,
                                settings, warnings);
}
