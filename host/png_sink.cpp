/*
 * Writes rows of 8-bit pixels to a FILE as a PNG through libpng. Open sends the header and
 * metadata, WriteRow is then called for each row from the top, and Finish ends the image. A libpng
 * error in any of them lands in OnError, which stores its kind and text in the sink and jumps back
 * into the method that was running, where Failed turns them into the returned Failure.
 */
#include "codec_open.h"
#include "image_sink.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace {

class PngSink final : public ImageSink {
public:
    explicit PngSink(FILE *file) : file_(file) {}
    // libpng accepts null pointers here, so a sink whose Open failed halfway is destroyed the same
    // way. The file is not closed.
    ~PngSink() override { png_destroy_write_struct(&png_, &info_); }

    std::optional<Failure> Open(const ImageShape &shape, const ImageMetadata &metadata,
                                const EncodeSettings &settings);
    std::optional<Failure> WriteRow(const uint8_t *row) override;
    std::optional<Failure> Finish() override;

private:
    static void OnError(png_structp png, png_const_charp message);
    static void OnWarning(png_structp, png_const_charp) {}
    static void WriteBytes(png_structp png, png_bytep data, size_t length);
    static void Flush(png_structp) {} // Commit flushes and syncs the whole file
    Failure Failed() const { return Failure{kind_, message_}; }

    FILE *file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    // A fixed array, so that keeping a message needs no allocation; longer texts are cut to 199
    // characters.
    char message_[200] = "";
    HostError kind_ = HostError::CannotWrite;
};

void PngSink::OnError(png_structp png, png_const_charp message) {
    auto *self = static_cast<PngSink *>(png_get_error_ptr(png));
    const bool memory = std::strcmp(message, "Out of Memory") == 0 ||
                        std::strcmp(message, "Insufficient memory") == 0;
    self->kind_ = memory ? HostError::OutOfMemory : HostError::CannotWrite;
    std::snprintf(self->message_, sizeof self->message_, "%s", memory ? "" : message);
    // libpng requires that its error handler never return.
    png_longjmp(png, 1);
}

// libpng's own writer says only "Write Error", even for a full disk.
void PngSink::WriteBytes(png_structp png, png_bytep data, size_t length) {
    auto *self = static_cast<PngSink *>(png_get_io_ptr(png));
    // png_error does not return either: it passes the system's reason to OnError.
    if (std::fwrite(data, 1, length, self->file_) != length)
        png_error(png, std::strerror(errno));
}

std::optional<Failure> PngSink::Open(const ImageShape &shape, const ImageMetadata &metadata,
                                     const EncodeSettings &settings) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (!info_)
        return Failure{HostError::OutOfMemory, ""};
    // The jump target is valid only while the function that set it is running, so each method that
    // calls libpng sets its own first. No local with a destructor may live between here and those
    // calls, since the jump would skip it.
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_set_write_fn(png_, this, WriteBytes, Flush);
    // as wide and as high as the format allows, not libpng's default million
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // a profile libpng finds unusable is left out rather than failing the file
    png_set_benign_errors(png_, 1);
    png_set_compression_level(png_, settings.pngCompression);
    // Any channel count other than 4 is written as RGB.
    png_set_IHDR(png_, info_, shape.width, shape.height, 8,
                 shape.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The profile and EXIF must be set before png_write_info, which writes them out ahead of the
    // pixels.
    if (!metadata.iccProfile.empty())
        png_set_iCCP(png_, info_, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     metadata.iccProfile.data(),
                     static_cast<png_uint_32>(metadata.iccProfile.size()));
    if (!metadata.exif.empty())
        png_set_eXIf_1(png_, info_, static_cast<png_uint_32>(metadata.exif.size()),
                       const_cast<png_bytep>(metadata.exif.data()));
    png_write_info(png_, info_);
    // Rows arrive as blue, green, red; libpng swaps them while writing, and the header still says
    // RGB.
    png_set_bgr(png_);
    return std::nullopt;
}

std::optional<Failure> PngSink::WriteRow(const uint8_t *row) {
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_write_row(png_, row);
    return std::nullopt;
}

std::optional<Failure> PngSink::Finish() {
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    // With a null info no further metadata is written after the pixels, just the end chunk.
    png_write_end(png_, nullptr);
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSink> OpenPngSink(FILE *file, const ImageShape &shape,
                                       const ImageMetadata &metadata,
                                       const EncodeSettings &settings, Failure *failure) {
    // The arguments after failure are those of PngSink::Open, in its order.
    return OpenCodec<ImageSink>(std::make_unique<PngSink>(file), failure, shape, metadata,
                                settings);
}
