// PNG decoding. Grey, palette, low-bit and 16-bit images are expanded to
// 8-bit colour by libpng's own transforms; transparency becomes an alpha
// channel. Interlaced images cannot be streamed and are decoded whole, at
// Start, within the run's memory budget.
#include "image_limits.h"
#include "codec_open.h"
#include "image_source.h"
#include "png_chunk_lengths.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

// No one chunk may make libpng allocate more than this (an ICC profile or
// EXIF block is far smaller), nor may it keep more than so many chunks.
constexpr png_alloc_size_t MaxChunkBytes = 16u << 20;
constexpr png_uint_32 MaxKeptChunks = 32;

class PngSource final : public ImageSource {
public:
    explicit PngSource(FILE *file) : file_(file) {}
    ~PngSource() override { png_destroy_read_struct(&png_, &info_, nullptr); }

    std::optional<Failure> Open(uint64_t pixelCap);
    uint64_t WholeImageBytes() const override {
        return interlaced_ ? RowBytes() * static_cast<uint64_t>(height_) : 0;
    }
    std::optional<Failure> Start(uint64_t memoryLimit) override;
    std::optional<Failure> ReadRow(uint8_t *row) override;
    std::optional<Failure> Finish() override;

private:
    static void OnError(png_structp png, png_const_charp message);
    static void OnWarning(png_structp, png_const_charp) {} // never print on our own
    static void ReadBytes(png_structp png, png_bytep data, size_t length);
    std::optional<Failure> Header(uint64_t pixelCap);
    std::optional<Failure> ReadWhole(png_bytepp rows);
    void CopyMetadata();
    size_t RowBytes() const { return static_cast<size_t>(width_) * static_cast<size_t>(channels_); }
    Failure Failed() const { return Failure{kind_, message_}; }

    FILE *file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    char message_[200] = "";
    HostError kind_ = HostError::CorruptImage;
    bool interlaced_ = false;
    std::vector<uint8_t> whole_; // the decoded image, only when interlaced
    int32_t nextRow_ = 0;
};

void PngSource::OnError(png_structp png, png_const_charp message) {
    auto *self = static_cast<PngSource *>(png_get_error_ptr(png));
    // libpng names running out of memory in these words
    const bool memory = std::strcmp(message, "Out of Memory") == 0 ||
                        std::strcmp(message, "Insufficient memory") == 0;
    self->kind_ = memory ? HostError::OutOfMemory : HostError::CorruptImage;
    std::snprintf(self->message_, sizeof self->message_, "%s", memory ? "" : message);
    png_longjmp(png, 1);
}

// libpng's own reader says only "Read Error" for a file cut short.
void PngSource::ReadBytes(png_structp png, png_bytep data, size_t length) {
    auto *self = static_cast<PngSource *>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, self->file_) != length)
        png_error(png, std::ferror(self->file_) ? std::strerror(errno) : "the file ends early");
}

std::optional<Failure> PngSource::Open(uint64_t pixelCap) {
    if (auto failure = CheckPngChunkLengths(file_))
        return failure;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (!info_)
        return Failure{HostError::OutOfMemory, ""};
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_set_read_fn(png_, this, ReadBytes);
    // the host applies its own pixel cap, with a clearer message
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Texts are not carried over, so they are skipped unread: a small file
    // of many compressed texts would otherwise cost gigabytes.
    static const png_byte texts[] = "tEXt\0zTXt\0iTXt";
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, texts, 3);
    png_set_chunk_malloc_max(png_, MaxChunkBytes);
    png_set_chunk_cache_max(png_, MaxKeptChunks);
    png_read_info(png_, info_);
    return Header(pixelCap);
}

std::optional<Failure> PngSource::Header(uint64_t pixelCap) {
    png_uint_32 width = png_get_image_width(png_, info_);
    png_uint_32 height = png_get_image_height(png_, info_);
    if (auto failure = CheckDimensions(width, height, pixelCap))
        return failure;
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);

    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_set_expand(png_);
    png_set_scale_16(png_);
    png_set_gray_to_rgb(png_);
    png_set_bgr(png_);
    interlaced_ = png_set_interlace_handling(png_) > 1;
    png_read_update_info(png_, info_);
    channels_ = png_get_channels(png_, info_);
    CopyMetadata();
    return std::nullopt;
}

std::optional<Failure> PngSource::Start(uint64_t) {
    if (!interlaced_)
        return std::nullopt;
    whole_.resize(RowBytes() * static_cast<size_t>(height_));
    std::vector<png_bytep> rows(static_cast<size_t>(height_));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = whole_.data() + RowBytes() * y;
    return ReadWhole(rows.data());
}

// Apart from Start so that a libpng error cannot jump over a destructor.
std::optional<Failure> PngSource::ReadWhole(png_bytepp rows) {
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_read_image(png_, rows);
    return std::nullopt;
}

void PngSource::CopyMetadata() {
    png_charp name;
    int compression;
    png_bytep profile;
    png_uint_32 profileLength;
    if (png_get_iCCP(png_, info_, &name, &compression, &profile, &profileLength))
        metadata_.iccProfile.assign(profile, profile + profileLength);
    png_uint_32 exifLength;
    png_bytep exif;
    if (png_get_eXIf_1(png_, info_, &exifLength, &exif))
        metadata_.exif.assign(exif, exif + exifLength);
}

std::optional<Failure> PngSource::ReadRow(uint8_t *row) {
    if (interlaced_) {
        std::memcpy(row, whole_.data() + RowBytes() * static_cast<size_t>(nextRow_++), RowBytes());
        return std::nullopt;
    }
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_read_row(png_, row, nullptr);
    return std::nullopt;
}

std::optional<Failure> PngSource::Finish() {
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_read_end(png_, nullptr);
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSource> OpenPngSource(FILE *file, uint64_t pixelCap, Failure *failure) {
    return OpenCodec<ImageSource>(std::make_unique<PngSource>(file), failure, pixelCap);
}
