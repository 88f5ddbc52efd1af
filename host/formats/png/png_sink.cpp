// PNG encoding. libpng writes the signature, the header and the chunks
// before the image; the image data itself is filtered and compressed in
// strips on the run's helper threads (parallel_idat.h), which is where the
// time of writing a PNG goes; the chunks after it and IEND follow.
#include "formats/channel_order.h"
#include "formats/codec_open.h"
#include "formats/image_sink.h"
#include "formats/png/png_codec.h"
#include "formats/png/png_errors.h"
#include "formats/png/png_format.h"
#include "formats/png/parallel_idat.h"
#include "formats/png/png_metadata.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace {

class PngSink final : public ImageSink {
public:
    PngSink(FILE *file, WorkerPool &pool) : file_(file), pool_(pool) {}
    ~PngSink() override {
        idat_.reset(); // its strips in flight, before what they write to
        png_destroy_write_struct(&png_, &info_);
    }

    std::optional<Failure> Open(const ImageShape &shape, const ImageMetadata &metadata,
                                const EncodeSettings &settings, std::vector<std::string> *warnings);
    std::optional<Failure> WriteRow(const uint8_t *row) override;
    std::optional<Failure> Finish(const ImageMetadata &metadata) override;

private:
    static void WriteBytes(png_structp png, png_bytep data, size_t length);
    static void Flush(png_structp) {} // Commit flushes and syncs the whole file
    Failure Failed() const { return errors_.Failed(); }
    std::optional<Failure> Start(const ImageShape &shape);
    // Hands libpng the chunks to write before the image.
    std::optional<Failure> AddChunks(const std::vector<MetadataRecord> &chunks);
    std::optional<Failure> SetUnknownChunks(const png_unknown_chunk *chunks, size_t count);
    std::optional<Failure> WriteChunk(const char *type, const uint8_t *data, size_t length);

    FILE *file_;
    WorkerPool &pool_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    PngErrors errors_{HostError::CannotWrite};
    bool strip_ = false;
    int channels_ = 3;
    std::vector<uint8_t> row_; // in PNG's channel order
    std::unique_ptr<ParallelIdat> idat_;
};

// libpng's own writer says only "Write Error", even for a full disk.
void PngSink::WriteBytes(png_structp png, png_bytep data, size_t length) {
    auto *self = static_cast<PngSink *>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, self->file_) != length)
        png_error(png, std::strerror(errno));
}

std::optional<Failure> PngSink::AddChunks(const std::vector<MetadataRecord> &chunks) {
    std::vector<png_unknown_chunk> unknown;
    for (const MetadataRecord &chunk : chunks) {
        png_unknown_chunk entry{};
        for (int i = 0; i < 4; ++i)
            entry.name[i] = static_cast<png_byte>(chunk.type >> (24 - 8 * i));
        entry.data = const_cast<png_bytep>(chunk.data.data());
        entry.size = chunk.data.size();
        entry.location = PNG_HAVE_IHDR;
        unknown.push_back(entry);
    }
    return unknown.empty() ? std::nullopt : SetUnknownChunks(unknown.data(), unknown.size());
}

// Apart from AddChunks so that a libpng error cannot jump over its list.
std::optional<Failure> PngSink::SetUnknownChunks(const png_unknown_chunk *chunks, size_t count) {
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_set_unknown_chunks(png_, info_, chunks, static_cast<int>(count));
    return std::nullopt;
}

// The chunks are written as libpng writes chunks it does not know: byte for
// byte, checked by no one, which is what keeps them exactly as they were.
std::optional<Failure> PngSink::Open(const ImageShape &shape, const ImageMetadata &metadata,
                                     const EncodeSettings &settings, std::vector<std::string> *) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors_, PngErrors::OnError,
                                   PngErrors::OnWarning);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (!info_)
        return Failure{HostError::OutOfMemory, ""};
    strip_ = settings.strip;
    channels_ = shape.channels;
    row_.resize(static_cast<size_t>(shape.width) * static_cast<size_t>(shape.channels));
    std::vector<MetadataRecord> leading;
    if (!strip_ && metadata.origin == &PngFormat) {
        for (const MetadataRecord &record : PngOwnRecords(metadata))
            if (!record.afterImage)
                leading.push_back(record);
    } else if (!strip_) {
        leading = PngRecordsOf(metadata);
    }
    if (auto failed = AddChunks(leading))
        return failed;
    if (auto failed = Start(shape))
        return failed;
    idat_ = std::make_unique<ParallelIdat>(
        row_.size(), static_cast<size_t>(shape.channels), static_cast<uint32_t>(shape.height),
        settings.pngCompression, pool_,
        [this](const uint8_t *data, size_t length) { return WriteChunk("IDAT", data, length); });
    return std::nullopt;
}

// Apart from Open so that a libpng error cannot jump over a destructor.
std::optional<Failure> PngSink::Start(const ImageShape &shape) {
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_set_write_fn(png_, this, WriteBytes, Flush);
    // as wide and as high as the format allows, not libpng's default million
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
    png_set_IHDR(png_, info_, static_cast<png_uint_32>(shape.width),
                 static_cast<png_uint_32>(shape.height), 8,
                 shape.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png_, info_);
    return std::nullopt;
}

std::optional<Failure> PngSink::WriteChunk(const char *type, const uint8_t *data, size_t length) {
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_write_chunk(png_, reinterpret_cast<png_const_bytep>(type), data, length);
    return std::nullopt;
}

std::optional<Failure> PngSink::WriteRow(const uint8_t *row) {
    ToRgbOrder(row, row_.data(), row_.size(), static_cast<size_t>(channels_));
    return idat_->AddRow(row_.data());
}

std::optional<Failure> PngSink::Finish(const ImageMetadata &metadata) {
    if (auto failed = idat_->Finish())
        return failed;
    // a pipe's chunks after the image are known only now
    if (!strip_ && metadata.origin == &PngFormat)
        for (const MetadataRecord &record : PngOwnRecords(metadata))
            if (record.afterImage) {
                char type[5];
                for (int i = 0; i < 4; ++i)
                    type[i] = static_cast<char>(record.type >> (24 - 8 * i));
                type[4] = '\0';
                if (auto failed = WriteChunk(type, record.data.data(), record.data.size()))
                    return failed;
            }
    return WriteChunk("IEND", nullptr, 0);
}

} // namespace

std::unique_ptr<ImageSink> OpenPngSink(FILE *file, const ImageShape &shape,
                                       const ImageMetadata &metadata,
                                       const EncodeSettings &settings, WorkerPool &pool,
                                       std::vector<std::string> *warnings, Failure *failure) {
    return OpenCodec<ImageSink>(std::make_unique<PngSink>(file, pool), failure, shape, metadata,
                                settings, warnings);
}
