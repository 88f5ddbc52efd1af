// JPEG encoding with libjpeg-turbo. JPEG has no alpha, so an image with
// transparency is shown over the background colour, as it would look on
// a page of that colour. A large image, given the run's threads, is
// encoded in bands on them.
#include "formats/codec_open.h"
#include "formats/jpeg/jpeg_banded_writer.h"
#include "formats/image_sink.h"
#include "formats/jpeg/jpeg_codec.h"
#include "formats/jpeg/jpeg_coding.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/jpeg/jpeg_errors.h"
#include "formats/jpeg/jpeg_metadata.h"

#include <vector>

namespace {

// Below this the serial encode is done about as soon as the bands are.
constexpr uint64_t BandedFromPixels = uint64_t{2} << 20;
// A band costs a restart marker and a compressor's setting up, little
// beside its rows; small bands keep the rows in flight few.
constexpr uint64_t BandPixels = uint64_t{1} << 18;

class JpegSink final : public ImageSink {
public:
    explicit JpegSink(FILE *file) : file_(file) {
        info_.err = JpegErrorsInstall(&errors_, HostError::CannotWrite);
    }
    ~JpegSink() override { jpeg_destroy_compress(&info_); }

    std::optional<Failure> Open(const ImageShape &shape, const ImageMetadata &metadata,
                                const EncodeSettings &settings, WorkerPool *pool,
                                std::vector<std::string> *warnings);
    std::optional<Failure> WriteRow(const uint8_t *row) override;
    std::optional<Failure> Finish(const ImageMetadata &) override;

private:
    std::optional<Failure> Start(const ImageShape &shape);
    void Configure(jpeg_compress_struct *info) const;
    void WriteMarkers(jpeg_compress_struct *info) const;
    BandedJpegSetup Setup() const;
    Failure Failed() const { return Failure{errors_.kind, errors_.message}; }

    FILE *file_;
    JpegErrors errors_;
    jpeg_compress_struct info_{};
    std::vector<MetadataRecord> markers_;
    std::optional<Density> density_;
    std::optional<JpegCoding> coding_;
    EncodeSettings settings_;
    std::unique_ptr<BandedJpegWriter> banded_;
    std::array<uint8_t, 3> background_{};
    std::vector<uint8_t> composited_; // a row with alpha, over the background
};

std::optional<Failure> JpegSink::Open(const ImageShape &shape, const ImageMetadata &metadata,
                                      const EncodeSettings &settings, WorkerPool *pool,
                                      std::vector<std::string> *warnings) {
    if (!settings.strip) {
        markers_ = metadata.origin == &JpegFormat ? JpegOwnRecords(metadata)
                                                  : JpegRecordsOf(metadata, warnings);
        density_ = metadata.density;
    }
    background_ = settings.background;
    coding_ = metadata.jpegCoding;
    settings_ = settings;
    if (shape.channels == 4)
        composited_.resize(static_cast<size_t>(shape.width) * 3);
    const auto width = static_cast<uint32_t>(shape.width);
    if (pool->Threads() >= 2 &&
        uint64_t{width} * static_cast<uint32_t>(shape.height) >= BandedFromPixels)
        if (std::optional<JpegBands> bands =
                BandedJpegWriter::BandsFor(width, Setup(), BandPixels)) {
            banded_ = std::make_unique<BandedJpegWriter>(
                file_, *pool, width, static_cast<uint32_t>(shape.height), *bands, Setup());
            return std::nullopt;
        }
    return Start(shape);
}

BandedJpegSetup JpegSink::Setup() const {
    return {[this](jpeg_compress_struct *info) { Configure(info); },
            [this](jpeg_compress_struct *info) { WriteMarkers(info); }};
}

// Apart from Open so that a libjpeg error cannot jump over a destructor.
std::optional<Failure> JpegSink::Start(const ImageShape &shape) {
    if (setjmp(errors_.jump))
        return Failed();
    // creating allocates, and may fail as any call does: never outside a setjmp
    jpeg_create_compress(&info_);
    jpeg_stdio_dest(&info_, file_);
    info_.image_width = static_cast<JDIMENSION>(shape.width);
    info_.image_height = static_cast<JDIMENSION>(shape.height);
    info_.input_components = 3;
    info_.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info_);
    Configure(&info_);
    jpeg_start_compress(&info_, TRUE);
    WriteMarkers(&info_);
    return std::nullopt;
}

// Its tables, sampling, density and header markers: what the serial
// encode and each band share.
void JpegSink::Configure(jpeg_compress_struct *info) const {
    SetJpegCoding(info, coding_, settings_);
    if (density_) {
        const bool perMetre = density_->unit == Density::PerMetre;
        // JFIF counts per inch or per centimetre: 2835 per metre is 72 dpi
        auto jfif = [&](uint32_t value) {
            uint64_t converted = perMetre ? (uint64_t{value} * 254 + 5000) / 10000 : value;
            return static_cast<UINT16>(std::min<uint64_t>(std::max<uint64_t>(converted, 1), 65535));
        };
        info->density_unit = static_cast<UINT8>(perMetre ? Density::PerInch : density_->unit);
        info->X_density = jfif(density_->x);
        info->Y_density = jfif(density_->y);
    }
    // EXIF readers expect their APP1 first, where JFIF would put its APP0;
    // JFIF is kept where it carries a density
    bool exif = false;
    for (const MetadataRecord &marker : markers_)
        exif = exif || (marker.type == JPEG_APP0 + 1 && marker.data.size() > 4 &&
                        std::equal(marker.data.begin(), marker.data.begin() + 4, "Exif"));
    info->write_JFIF_header = density_ || !exif ? TRUE : FALSE;
}

void JpegSink::WriteMarkers(jpeg_compress_struct *info) const {
    for (const MetadataRecord &marker : markers_)
        jpeg_write_marker(info, static_cast<int>(marker.type), marker.data.data(),
                          static_cast<unsigned>(marker.data.size()));
}

std::optional<Failure> JpegSink::WriteRow(const uint8_t *row) {
    if (!composited_.empty()) {
        // straight alpha: each channel weighed against the background's, rounded
        for (size_t x = 0; x < composited_.size() / 3; ++x, row += 4)
            for (int c = 0; c < 3; ++c)
                composited_[3 * x + static_cast<size_t>(c)] = static_cast<uint8_t>(
                    (row[c] * row[3] + background_[static_cast<size_t>(c)] * (255 - row[3]) + 127) /
                    255);
        row = composited_.data();
    }
    if (banded_)
        return banded_->WriteRow(row);
    if (setjmp(errors_.jump))
        return Failed();
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(&info_, rows, 1);
    return std::nullopt;
}

std::optional<Failure> JpegSink::Finish(const ImageMetadata &) {
    if (banded_)
        return banded_->Finish();
    if (setjmp(errors_.jump))
        return Failed();
    jpeg_finish_compress(&info_);
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSink> OpenJpegSink(FILE *file, const ImageShape &shape,
                                        const ImageMetadata &metadata,
                                        const EncodeSettings &settings, WorkerPool &pool,
                                        std::vector<std::string> *warnings, Failure *failure) {
    return OpenCodec<ImageSink>(std::make_unique<JpegSink>(file), failure, shape, metadata,
                                settings, &pool, warnings);
}
