/*
 * Compresses rows of blue, green, red, with or without alpha, to a JPEG on a stdio stream,
 * carrying over EXIF and the ICC profile. Open configures the compressor and writes the headers,
 * WriteRow then passes one row at a time, and Finish ends the file after the last one. The three
 * share one libjpeg state, and a libjpeg error inside them jumps back into the running method,
 * which returns it as a Failure.
 */
#include "codec_open.h"
#include "image_sink.h"
#include "jpeg_errors.h"
#include "jpeg_markers.h"

#include <vector>

namespace {

class JpegSink final : public ImageSink {
public:
    explicit JpegSink(FILE *file) : file_(file) {
        info_.err = JpegErrorsInstall(&errors_, HostError::CannotWrite);
        jpeg_create_compress(&info_);
    }
    ~JpegSink() override { jpeg_destroy_compress(&info_); }

    std::optional<Failure> Open(const ImageShape &shape, const ImageMetadata &metadata,
                                const EncodeSettings &settings);
    std::optional<Failure> WriteRow(const uint8_t *row) override;
    std::optional<Failure> Finish() override;

private:
    Failure Failed() const { return Failure{errors_.kind, errors_.message}; }

    FILE *file_;
    JpegErrors errors_;
    jpeg_compress_struct info_{};
    std::vector<JOCTET> exifMarker_;
};

std::optional<Failure> JpegSink::Open(const ImageShape &shape, const ImageMetadata &metadata,
                                      const EncodeSettings &settings) {
    // EXIF too long for one marker is left out and the image is still written.
    if (!metadata.exif.empty() && metadata.exif.size() + sizeof ExifPrefix <= MaxMarkerData) {
        exifMarker_.assign(ExifPrefix, ExifPrefix + sizeof ExifPrefix);
        exifMarker_.insert(exifMarker_.end(), metadata.exif.begin(), metadata.exif.end());
    }
    // Filled in anew by each method, because a jump into one that has returned is undefined. The
    // marker is built before this point, so no jump cuts its vector work short.
    if (setjmp(errors_.jump))
        return Failed();
    jpeg_stdio_dest(&info_, file_);
    info_.image_width = static_cast<JDIMENSION>(shape.width);
    info_.image_height = static_cast<JDIMENSION>(shape.height);
    info_.input_components = shape.channels;
    info_.in_color_space = shape.channels == 4 ? JCS_EXT_BGRA : JCS_EXT_BGR;
    // This reads in_color_space, so that is set first, and it resets the quality and the JFIF
    // choice, so those come after.
    jpeg_set_defaults(&info_);
    jpeg_set_quality(&info_, settings.jpegQuality, TRUE);
    // EXIF readers expect their APP1 first, where JFIF would put its APP0
    info_.write_JFIF_header = exifMarker_.empty() ? TRUE : FALSE;
    jpeg_start_compress(&info_, TRUE);
    // Markers belong between the start of compression and the first row; libjpeg rejects them once
    // rows have been written.
    if (!exifMarker_.empty())
        jpeg_write_marker(&info_, JPEG_APP0 + 1, exifMarker_.data(),
                          static_cast<unsigned>(exifMarker_.size()));
    if (!metadata.iccProfile.empty())
        jpeg_write_icc_profile(&info_, metadata.iccProfile.data(),
                               static_cast<unsigned>(metadata.iccProfile.size()));
    return std::nullopt;
}

std::optional<Failure> JpegSink::WriteRow(const uint8_t *row) {
    if (setjmp(errors_.jump))
        return Failed();
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(&info_, rows, 1);
    return std::nullopt;
}

std::optional<Failure> JpegSink::Finish() {
    if (setjmp(errors_.jump))
        return Failed();
    jpeg_finish_compress(&info_);
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSink> OpenJpegSink(FILE *file, const ImageShape &shape,
                                        const ImageMetadata &metadata,
                                        const EncodeSettings &settings, Failure *failure) {
    return OpenCodec<ImageSink>(std::make_unique<JpegSink>(file), failure, shape, metadata,
                                settings);
}
