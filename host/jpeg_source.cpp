// JPEG decoding with libjpeg-turbo, straight to blue, green, red. Warnings
// (libjpeg's name for corrupt or truncated data, which it would otherwise
// paper over with grey) are errors here, and no error may reach exit().
#include "image_limits.h"
#include "codec_open.h"
#include "image_source.h"
#include "jpeg_errors.h"
#include "jpeg_markers.h"

#include <cstdlib>
#include <cstring>

namespace {

// Open reads the header and prepares decoding, ReadRow delivers one row per call and Finish
// completes the decoding. Each of them has to redo the setjmp, as the handler jumps to wherever
// errors_.jump was last filled in and that method must still be running.
class JpegSource final : public ImageSource {
public:
    explicit JpegSource(FILE *file) : file_(file) {
        info_.err = JpegErrorsInstall(&errors_);
        jpeg_create_decompress(&info_);
    }
    ~JpegSource() override { jpeg_destroy_decompress(&info_); }

    std::optional<Failure> Open(uint64_t pixelCap);
    std::optional<Failure> ReadRow(uint8_t *row) override;
    std::optional<Failure> Finish() override;

private:
    std::optional<Failure> Start();
    void CopyMetadata();
    Failure Corrupt() const { return Failure{HostError::CorruptImage, errors_.message}; }

    FILE *file_;
    JpegErrors errors_;
    jpeg_decompress_struct info_{};
};

std::optional<Failure> JpegSource::Open(uint64_t pixelCap) {
    if (setjmp(errors_.jump))
        return Corrupt();
    jpeg_stdio_src(&info_, file_);
    // Markers are dropped unless asked for before the header is read; 0xFFFF keeps them at full
    // length.
    jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xFFFF); // EXIF
    jpeg_save_markers(&info_, JPEG_APP0 + 2, 0xFFFF); // ICC profile
    jpeg_read_header(&info_, TRUE);
    // Checked before decompression starts, which is where libjpeg allocates its working buffers.
    if (auto failure = CheckDimensions(info_.image_width, info_.image_height, pixelCap))
        return failure;
    // libjpeg cannot convert these to BGR, so they are turned away with a plain reason.
    if (info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK)
        return Failure{HostError::UnsupportedImage, "CMYK JPEG"};
    return Start();
}

std::optional<Failure> JpegSource::Start() {
    if (setjmp(errors_.jump))
        return Corrupt();
    // Reading the header picks a default output space and starting the decompression fixes it, so
    // the override belongs between them.
    info_.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info_);
    width_ = static_cast<int32_t>(info_.output_width);
    height_ = static_cast<int32_t>(info_.output_height);
    channels_ = 3;
    CopyMetadata();
    return std::nullopt;
}

void JpegSource::CopyMetadata() {
    JOCTET *profile = nullptr;
    unsigned int profileLength = 0;
    // Joins a profile split over several APP2 markers into a buffer from malloc, which is why free
    // releases it.
    if (jpeg_read_icc_profile(&info_, &profile, &profileLength)) {
        metadata_.iccProfile.assign(profile, profile + profileLength);
        free(profile);
    }
    // APP1 also carries other data such as XMP, so the prefix decides. The first match wins, and a
    // marker with nothing after the prefix is passed over.
    for (jpeg_saved_marker_ptr marker = info_.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length > sizeof ExifPrefix &&
            std::memcmp(marker->data, ExifPrefix, sizeof ExifPrefix) == 0) {
            metadata_.exif.assign(marker->data + sizeof ExifPrefix,
                                  marker->data + marker->data_length);
            break;
        }
}

std::optional<Failure> JpegSource::ReadRow(uint8_t *row) {
    if (setjmp(errors_.jump))
        return Corrupt();
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&info_, rows, 1) != 1)
        return Failure{HostError::CorruptImage, "the image data ends early"};
    return std::nullopt;
}

std::optional<Failure> JpegSource::Finish() {
    if (setjmp(errors_.jump))
        return Corrupt();
    // libjpeg raises an error here if rows are still unread, so this comes after the last ReadRow.
    jpeg_finish_decompress(&info_);
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSource> OpenJpegSource(FILE *file, uint64_t pixelCap, Failure *failure) {
    return OpenCodec<ImageSource>(std::make_unique<JpegSource>(file), failure, pixelCap);
}
