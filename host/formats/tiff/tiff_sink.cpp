// TIFF encoding through libtiff: 8-bit RGB in strips, Deflate with the
// horizontal predictor, alpha as an unassociated extra sample, with the
// ICC profile, XMP and resolution.
#include "formats/channel_order.h"
#include "formats/codec_open.h"
#include "formats/image_sink.h"
#include "formats/tiff/tiff_codec.h"
#include "formats/tiff/tiff_file.h"

#include <vector>

namespace {

class TiffSink final : public ImageSink {
public:
    explicit TiffSink(FILE *file) : stream_(file) {}

    std::optional<Failure> Open(const ImageShape &shape, const ImageMetadata &metadata,
                                const EncodeSettings &settings, std::vector<std::string> *);
    std::optional<Failure> WriteRow(const uint8_t *row) override;
    std::optional<Failure> Finish(const ImageMetadata &) override;

private:
    Failure Failed() const {
        return Failure{HostError::CannotWrite,
                       tiff_.error.empty() ? "libtiff failed" : tiff_.error};
    }

    FILE *stream_;
    TiffFile tiff_;
    ImageShape shape_{};
    std::vector<uint8_t> row_;
    uint32_t nextRow_ = 0;
};

std::optional<Failure> TiffSink::Open(const ImageShape &shape, const ImageMetadata &metadata,
                                      const EncodeSettings &settings, std::vector<std::string> *) {
    shape_ = shape;
    row_.resize(static_cast<size_t>(shape.width) * static_cast<size_t>(shape.channels));
    if (!tiff_.Open(stream_, "w", MaxTiffAllocation))
        return Failed();
    TIFF *tiff = tiff_.tiff;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(shape.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(shape.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, shape.channels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (shape.channels == 4) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // strips of about 64 KiB: small to hold, large enough to compress well
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                 TIFFDefaultStripSize(
                     tiff, static_cast<uint32_t>(65536 / std::max<size_t>(row_.size(), 1))));
    if (!settings.strip) {
        if (!metadata.iccProfile.empty())
            TIFFSetField(tiff, TIFFTAG_ICCPROFILE,
                         static_cast<uint32_t>(metadata.iccProfile.size()),
                         metadata.iccProfile.data());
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
            TIFFSetField(tiff, TIFFTAG_XRESOLUTION,
                         metre ? density.x / 100.0 : static_cast<double>(density.x));
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION,
                         metre ? density.y / 100.0 : static_cast<double>(density.y));
        }
    }
    return std::nullopt;
}

std::optional<Failure> TiffSink::WriteRow(const uint8_t *row) {
    ToRgbOrder(row, row_.data(), row_.size(), static_cast<size_t>(shape_.channels));
    if (TIFFWriteScanline(tiff_.tiff, row_.data(), nextRow_++, 0) != 1)
        return Failed();
    return std::nullopt;
}

std::optional<Failure> TiffSink::Finish(const ImageMetadata &) {
    if (!tiff_.Close())
        return Failed();
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSink> OpenTiffSink(FILE *file, const ImageShape &shape,
                                        const ImageMetadata &metadata,
                                        const EncodeSettings &settings, WorkerPool &,
                                        std::vector<std::string> *warnings, Failure *failure) {
    return OpenCodec<ImageSink>(std::make_unique<TiffSink>(file), failure, shape, metadata,
                                settings, warnings);
}
