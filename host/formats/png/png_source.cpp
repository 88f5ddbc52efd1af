// PNG decoding. Grey, low-bit and 16-bit images are expanded to 8-bit
// colour by libpng's own transforms, transparency becoming an alpha channel.
// Palette images are expanded here, because libpng paints a pixel whose
// index is past the palette black instead of refusing it. Interlaced images
// cannot be streamed and are decoded whole, at Start, within the run's
// memory budget. The common kinds' image data is decoded without libpng,
// faster, where the file can be read again: should that decoder meet
// anything unusual, libpng decodes the file anew and judges it.
#include "formats/byte_order.h"
#include "formats/image_limits.h"
#include "formats/codec_open.h"
#include "formats/image_source.h"
#include "formats/png/png_codec.h"
#include "formats/png/png_errors.h"
#include "formats/png/png_chunk_walk.h"
#include "formats/png/png_metadata.h"
#include "formats/png/png_read_feed.h"
#include "formats/png/fast_png_rows.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// No one chunk may make libpng allocate more than this (an ICC profile or
// EXIF block is far smaller), nor may it keep more than so many chunks.
constexpr png_alloc_size_t MaxChunkBytes = 16u << 20;
constexpr png_uint_32 MaxKeptChunks = 1000;

// libpng warns of an IDAT longer than both the chunk limit and its guess
// at what the image could need (png_check_chunk_length), and the run notes
// the warning: a first IDAT as long is left to libpng.
bool LibpngWarnsOfIdat(png_const_structrp png, png_const_inforp info, uint32_t length) {
    const uint64_t rowFactor = uint64_t{png_get_image_width(png, info)} *
                                   png_get_channels(png, info) *
                                   (png_get_bit_depth(png, info) > 8 ? 2 : 1) +
                               1;
    uint64_t limit = uint64_t{png_get_image_height(png, info)} * rowFactor;
    limit += 6 + 5 * (limit / std::min<uint64_t>(rowFactor, 32566) + 1);
    limit = std::min<uint64_t>(limit, PNG_UINT_31_MAX);
    return length > std::max<uint64_t>(limit, MaxChunkBytes);
}

class PngSource final : public ImageSource {
public:
    PngSource(FILE *file, bool fast) : file_(file), fast_(fast), feed_(file) {}
    ~PngSource() override { png_destroy_read_struct(&png_, &info_, nullptr); }

    std::optional<Failure> Open(const DecodeLimits &limits);
    // the rows, and libpng's pointer to each of them
    uint64_t WholeImageBytes() const override {
        return interlaced_
                   ? (DecodedRowBytes() + sizeof(png_bytep)) * static_cast<uint64_t>(height_)
                   : 0;
    }
    std::optional<Failure> Start(uint64_t memoryLimit) override;
    std::optional<Failure> ReadRow(uint8_t *row) override;
    std::optional<Failure> Finish() override;
    std::optional<Failure> TurnTo(int page) override;

private:
    static int SeeAnimation(png_structp png, png_unknown_chunkp chunk);
    static void ReadBytes(png_structp png, png_bytep data, size_t length);
    void TakeImageData(png_bytep idatHeader);
    std::optional<Failure> FallBack();
    std::optional<Failure> Header(uint64_t pixelCap);
    void KeepPalette();
    std::optional<Failure> UpdateInfo();
    std::optional<Failure> ReadWhole(png_bytepp rows);
    std::optional<Failure> ReadDecoded(uint8_t *row);
    std::optional<Failure> ExpandPalette(const uint8_t *indices, uint8_t *row) const;
    void CopyMetadata(bool afterImage);
    void NoteChunksLeftOut();
    // A row as libpng hands it out: palette indices, or the row itself.
    size_t DecodedRowBytes() const {
        return static_cast<size_t>(width_) *
               (palette_.empty() ? static_cast<size_t>(channels_) : 1);
    }
    Failure Failed() const { return errors_.Failed(); }

    FILE *file_;
    bool fast_;
    PngReadFeed feed_;
    long start_ = 0;
    DecodeLimits limits_{0};
    // The fast decoder, once Start makes it, from what TakeImageData found.
    struct FastStart {
        PngRowKind kind;
        uint32_t height, idatLength;
        uint8_t zlibHeader[2];
    };
    std::optional<FastStart> fastStart_;
    std::unique_ptr<FastPngRows> fastRows_;
    std::unique_ptr<PngSource> libpng_; // judging the file anew, when fastRows_ could not
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    PngErrors errors_{HostError::CorruptImage};
    PngChunkWalk walk_;
    MetadataAllowance allowance_;
    bool pastImage_ = false;
    bool defaultImageIsAFrame_ = false; // a frame control before the image data
    bool interlaced_ = false;
    std::vector<std::array<uint8_t, 4>> palette_; // blue, green, red, alpha per entry
    std::vector<uint8_t> indices_;                // a row of them
    std::vector<uint8_t> whole_;                  // the decoded image, only when interlaced
    int32_t nextRow_ = 0;
};

// libpng knows no APNG: its animation control gives the frames, which
// the image data alone would silently drop.
int PngSource::SeeAnimation(png_structp png, png_unknown_chunkp chunk) {
    auto *self = static_cast<PngSource *>(png_get_user_chunk_ptr(png));
    const char *name = reinterpret_cast<const char *>(chunk->name);
    if (std::memcmp(name, "acTL", 4) == 0 && chunk->size >= 4) {
        self->pages_ = static_cast<int>(std::min<uint32_t>(BigEndian32(chunk->data), INT32_MAX));
        return 1;
    }
    if (std::memcmp(name, "fcTL", 4) == 0) {
        self->defaultImageIsAFrame_ = true;
        return 1;
    }
    // libpng saves an ancillary chunk declined here, whatever the keep list
    // says (an APNG's fdAT, where no walk stands in for its reading after
    // the image): one handled is dropped. A critical one is declined, so
    // that libpng refuses the image it cannot read.
    if (!IsKeptPngChunk(chunk->name))
        return (chunk->name[0] & 0x20) != 0;
    if (self->walk_.walked && self->pastImage_)
        return 1; // gathered by the walk already
    // a handled chunk is one libpng does not keep
    return self->allowance_.Keep(std::string(name, 4) + " chunk", chunk->size) ? 0 : 1;
}

std::optional<Failure> PngSource::TurnTo(int page) {
    if (pages_ > 1 && (page != 1 || !defaultImageIsAFrame_))
        return Failure{HostError::UnsupportedImage,
                       "only an APNG's first frame, when it is the still image, can be toned"};
    return std::nullopt;
}

// libpng's own reader says only "Read Error" for a file cut short.
void PngSource::ReadBytes(png_structp png, png_bytep data, size_t length) {
    auto *self = static_cast<PngSource *>(png_get_io_ptr(png));
    if (!self->feed_.Read(data, length))
        png_error(png, std::ferror(self->file_) ? std::strerror(errno) : "the file ends early");
    if (self->feed_.ReadFirstIdatHeader())
        self->TakeImageData(data);
}

// The image data goes to the fast decoder when it can match libpng, and
// libpng is told of an empty IDAT in its place.
void PngSource::TakeImageData(png_bytep idatHeader) {
    const auto kind = fast_ && walk_.walked ? FastPngRowKind(png_, info_) : std::nullopt;
    const uint32_t length = png_get_uint_32(idatHeader);
    const png_uint_32 height = png_get_image_height(png_, info_);
    // nothing is allocated for an image that the pixel cap will refuse;
    // a length past 31 bits is libpng's to refuse
    if (!kind || length < 2 || length > PNG_UINT_31_MAX || LibpngWarnsOfIdat(png_, info_, length) ||
        CheckDimensions(kind->width, height, limits_.pixels))
        return;
    uint8_t zlibHeader[2];
    const size_t read = std::fread(zlibHeader, 1, 2, file_);
    if (read != 2 || !PlainZlibHeader(zlibHeader)) {
        feed_.PutBefore(zlibHeader, read);
        return;
    }
    fastStart_ = FastStart{*kind, height, length, {zlibHeader[0], zlibHeader[1]}};
    png_save_uint_32(idatHeader, EmptyIdatLength);
    const auto empty = EmptyIdatDataAndCrc();
    feed_.PutBefore(empty.data(), empty.size());
}

// libpng reads the file again from its start, past the rows handed out.
std::optional<Failure> PngSource::FallBack() {
    fastRows_.reset();
    if (std::fseek(file_, start_, SEEK_SET) != 0)
        return Failure{HostError::CorruptImage, std::strerror(errno)};
    libpng_ = std::make_unique<PngSource>(file_, false);
    if (auto failure = libpng_->Open(limits_))
        return failure;
    if (auto failure = libpng_->Start(0))
        return failure;
    std::vector<uint8_t> skipped(static_cast<size_t>(width_) * static_cast<size_t>(channels_));
    for (int32_t y = 0; y < nextRow_; ++y)
        if (auto failure = libpng_->ReadRow(skipped.data()))
            return failure;
    return std::nullopt;
}

std::optional<Failure> PngSource::Open(const DecodeLimits &limits) {
    start_ = std::ftell(file_);
    limits_ = limits;
    allowance_ = MetadataAllowance(limits.metadataBytes);
    if (auto failure = WalkPngChunks(file_, &walk_))
        return failure;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, PngErrors::OnError,
                                  PngErrors::OnWarning);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (!info_)
        return Failure{HostError::OutOfMemory, ""};
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_set_read_fn(png_, this, ReadBytes);
    // the host applies its own pixel cap, with a clearer message
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // The chunks carried over are kept as libpng reads them, compressed
    // texts still compressed: a small file of many compressed texts costs
    // what it holds, not what they would inflate to.
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_ALWAYS, KeptPngChunks, KeptPngChunkCount);
    png_set_chunk_malloc_max(png_, MaxChunkBytes);
    png_set_chunk_cache_max(png_, MaxKeptChunks);
    pageNoun_ = "frames";
    png_set_read_user_chunk_fn(png_, this, SeeAnimation);
    png_read_info(png_, info_);
    return Header(limits.pixels);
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
    if (png_get_color_type(png_, info_) == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(png_); // an index a byte
        KeepPalette();
    } else {
        png_set_expand(png_);
        png_set_scale_16(png_);
        png_set_gray_to_rgb(png_);
        png_set_bgr(png_);
    }
    interlaced_ = png_set_interlace_handling(png_) > 1;
    if (palette_.empty())
        channels_ = png_get_color_type(png_, info_) & PNG_COLOR_MASK_ALPHA ||
                            png_get_valid(png_, info_, PNG_INFO_tRNS)
                        ? 4
                        : 3;
    CopyMetadata(false);
    return std::nullopt;
}

// The palette as pixels, with the alpha that tRNS gives its first entries.
void PngSource::KeepPalette() {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png_, info_, &colours, &count);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_get_tRNS(png_, info_, &alphas, &alphaCount, nullptr);
    for (int i = 0; i < count; ++i)
        palette_.push_back({colours[i].blue, colours[i].green, colours[i].red,
                            i < alphaCount ? alphas[i] : uint8_t{255}});
    channels_ = alphaCount > 0 ? 4 : 3;
}

// libpng allocates its row buffers as it updates the info, and the rows
// are held here: not at Open, so that a header claiming enormous rows is
// refused by the budget first.
std::optional<Failure> PngSource::Start(uint64_t) {
    if (auto failed = UpdateInfo())
        return failed;
    if (!palette_.empty())
        indices_.resize(static_cast<size_t>(width_));
    // made here rather than in TakeImageData, whose allocations could throw
    // through libpng
    if (fastStart_)
        fastRows_ = std::make_unique<FastPngRows>(file_, fastStart_->kind, fastStart_->height,
                                                  fastStart_->idatLength, fastStart_->zlibHeader);
    if (!interlaced_)
        return std::nullopt;
    whole_.resize(DecodedRowBytes() * static_cast<size_t>(height_));
    std::vector<png_bytep> rows(static_cast<size_t>(height_));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = whole_.data() + DecodedRowBytes() * y;
    return ReadWhole(rows.data());
}

std::optional<Failure> PngSource::UpdateInfo() {
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_read_update_info(png_, info_);
    return std::nullopt;
}

// Apart from Start so that a libpng error cannot jump over a destructor.
std::optional<Failure> PngSource::ReadWhole(png_bytepp rows) {
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_read_image(png_, rows);
    return std::nullopt;
}

// libpng drops the chunks past its cache's count, with a warning for the
// first it drops, and each chunk past the size it may take, with a warning
// each: what the run warns was left out.
void PngSource::NoteChunksLeftOut() {
    std::map<std::string, size_t> tooLarge;
    for (const std::string &warning : errors_.warnings) {
        if (warning.find("no space in chunk cache") != std::string::npos)
            metadata_.leftOut.push_back("the chunks past the first " +
                                        std::to_string(MaxKeptChunks) + " (" + warning + ")");
        else if (warning.find("chunk data is too large") != std::string::npos)
            ++tooLarge[warning];
    }
    errors_.warnings.clear();
    for (const auto &[warning, count] : tooLarge)
        metadata_.leftOut.push_back((count == 1 ? "a chunk" : std::to_string(count) + " chunks") +
                                    " of more than " + std::to_string(MaxChunkBytes >> 20) +
                                    " MiB (" + warning + ")");
}

// The kept chunks libpng has gathered so far, moved out of it: those
// before the image and the walk's after it, or afterwards those after it
// too, where no walk could gather them.
void PngSource::CopyMetadata(bool afterImage) {
    NoteChunksLeftOut();
    std::vector<MetadataRecord> gathered;
    if (!afterImage)
        gathered = ReadGatheredChunks(file_, walk_, &allowance_);
    allowance_.NoteLeftOut(&metadata_.leftOut);
    png_unknown_chunkp chunks;
    const int count = png_get_unknown_chunks(png_, info_, &chunks);
    if (afterImage && count == 0)
        return; // nothing after the image: the records are parsed already
    for (int i = 0; i < count; ++i)
        metadata_.records.push_back(
            {PngChunkType(reinterpret_cast<const char *>(chunks[i].name)),
             std::vector<uint8_t>(chunks[i].data, chunks[i].data + chunks[i].size), afterImage});
    png_free_data(png_, info_, PNG_FREE_UNKN, -1);
    for (MetadataRecord &record : gathered)
        metadata_.records.push_back(std::move(record));
    ParsePngRecords(&metadata_, (png_get_color_type(png_, info_) & PNG_COLOR_MASK_COLOR) == 0);
}

std::optional<Failure> PngSource::ExpandPalette(const uint8_t *indices, uint8_t *row) const {
    for (int32_t x = 0; x < width_; ++x, row += channels_) {
        if (indices[x] >= palette_.size())
            return Failure{HostError::CorruptImage,
                           "pixel " + std::to_string(x) + " of row " +
                               std::to_string(nextRow_ - 1) + " has palette index " +
                               std::to_string(indices[x]) + ", past the palette of " +
                               std::to_string(palette_.size())};
        std::memcpy(row, palette_[indices[x]].data(), static_cast<size_t>(channels_));
    }
    return std::nullopt;
}

std::optional<Failure> PngSource::ReadRow(uint8_t *row) {
    uint8_t *decoded = palette_.empty() ? row : indices_.data();
    if (fastRows_ && !fastRows_->ReadRow(decoded))
        if (auto failure = FallBack())
            return failure;
    if (libpng_)
        return libpng_->ReadRow(row);
    if (interlaced_)
        std::memcpy(decoded, whole_.data() + DecodedRowBytes() * static_cast<size_t>(nextRow_),
                    DecodedRowBytes());
    else if (auto failed = fastRows_ ? std::nullopt : ReadDecoded(decoded))
        return failed;
    ++nextRow_;
    return palette_.empty() ? std::nullopt : ExpandPalette(indices_.data(), row);
}

std::optional<Failure> PngSource::ReadDecoded(uint8_t *row) {
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    png_read_row(png_, row, nullptr);
    return std::nullopt;
}

std::optional<Failure> PngSource::Finish() {
    std::array<uint8_t, 8> next;
    if (fastRows_ && !fastRows_->Finish(&next))
        if (auto failure = FallBack())
            return failure;
    if (libpng_)
        return libpng_->Finish();
    if (fastRows_)
        feed_.PutBefore(next.data(), next.size());
    if (setjmp(png_jmpbuf(png_)))
        return Failed();
    pastImage_ = true;
    png_read_end(png_, walk_.walked ? nullptr : info_);
    if (!walk_.walked)
        CopyMetadata(true);
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSource> OpenPngSource(FILE *file, const DecodeLimits &limits,
                                           Failure *failure) {
    return OpenCodec<ImageSource>(std::make_unique<PngSource>(file, true), failure, limits);
}

std::unique_ptr<ImageSource> OpenLibpngSource(FILE *file, const DecodeLimits &limits,
                                              Failure *failure) {
    return OpenCodec<ImageSource>(std::make_unique<PngSource>(file, false), failure, limits);
}
