// BMP decoding, our own: the format is simple, and no library streams it.
// Windows (BITMAPINFOHEADER, V2 to V5) and OS/2 core headers; 1-, 4- and
// 8-bit palettes, RLE4 and RLE8, 16- and 32-bit with or without bit
// fields (an alpha mask honoured), 24-bit; rows bottom-up or top-down.
//
// Rows are read where they lie: a bottom-up file from its end, with
// positioned reads of a block of rows each, so that a large image is never
// loaded whole and a tall one costs no call into the kernel a row. Only RLE
// images, and bottom-up images from a pipe, which cannot be read
// backwards, are decoded whole, within the memory budget.
#include "formats/codec_open.h"
#include "formats/image_limits.h"
#include "formats/image_source.h"
#include "formats/bmp/bmp_codec.h"
#include "formats/bmp/bmp_profile.h"
#include "formats/byte_order.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Compression {
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFields = 3,
    HoldsJpeg = 4,
    HoldsPng = 5,
    AlphaBitFields = 6
};
constexpr uint32_t FileHeaderBytes = 14, CoreHeaderBytes = 12, InfoHeaderBytes = 40;
// What a positioned read takes of the rows at once, a row at least.
constexpr size_t BlockBytes = size_t{1} << 20;

// A colour channel's bits within a 16- or 32-bit pixel.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t maximum = 0; // the mask's value range, 0 for no such channel

    explicit Channel(uint32_t bits = 0) : mask(bits) {
        if (!bits)
            return;
        while (!(bits & 1u)) {
            bits >>= 1;
            ++shift;
        }
        maximum = bits;
    }
    bool Contiguous() const { return mask == 0 || ((maximum + 1) & maximum) == 0; }
    // Scaled to 0..255, rounded.
    uint8_t Of(uint32_t pixel) const {
        const uint64_t value = (pixel & mask) >> shift;
        return static_cast<uint8_t>((value * 255 + maximum / 2) / maximum);
    }
};

Failure Corrupt(const std::string &why) { return Failure{HostError::CorruptImage, why}; }
Failure Unsupported(const std::string &why) { return Failure{HostError::UnsupportedImage, why}; }

class BmpSource final : public ImageSource {
public:
    explicit BmpSource(FILE *file) : file_(file) {}

    std::optional<Failure> Open(const DecodeLimits &limits);
    uint64_t WholeImageBytes() const override;
    std::optional<Failure> Start(uint64_t memoryLimit) override;
    std::optional<Failure> ReadRow(uint8_t *row) override;
    std::optional<Failure> Finish() override { return std::nullopt; }

private:
    bool Read(void *to, size_t bytes);
    std::optional<Failure> ReadHeaders(uint64_t pixelCap);
    std::optional<Failure> CheckMasks();
    std::optional<Failure> ReadPalette(uint32_t paletteAt, uint32_t entryBytes, uint32_t count);
    std::optional<Failure> ReadFileRow(int32_t fileRow, const uint8_t **bytes);
    uint64_t RleDataBytes() const;
    std::optional<Failure> DecodeRle(const std::vector<uint8_t> &data);
    std::optional<Failure> FromIndices(const uint8_t *indices, uint8_t *row) const;
    std::optional<Failure> FromFileRow(const uint8_t *bytes, uint8_t *row);

    FILE *file_;
    uint64_t read_ = 0;       // bytes read from the file's start, sequentially
    int64_t fileSize_ = -1;   // where it can be told
    bool positioned_ = false; // rows can be read where they lie
    bool bottomUp_ = true;
    int bitCount_ = 0;
    uint32_t compression_ = Rgb;
    uint32_t pixelsAt_ = 0;
    size_t stride_ = 0;
    Channel red_, green_, blue_, alpha_;
    std::vector<std::array<uint8_t, 3>> palette_; // blue, green, red
    std::vector<uint8_t> fileRows_; // a row from a pipe; a block of them read where they lie
    int32_t blockFirst_ = 0, blockLength_ = 0; // the block's file rows
    std::vector<uint8_t> indices_;             // a row of palette indices, unpacked
    std::vector<uint8_t> whole_;               // RLE indices, or rows from a pipe, top row first
    int32_t nextRow_ = 0;
};

bool BmpSource::Read(void *to, size_t bytes) {
    if (std::fread(to, 1, bytes, file_) != bytes)
        return false;
    read_ += bytes;
    return true;
}

std::optional<Failure> BmpSource::Open(const DecodeLimits &limits) {
    struct stat status;
    const int fd = fileno(file_);
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        fileSize_ = status.st_size;
        positioned_ = true;
    }
    return ReadHeaders(limits.pixels);
}

std::optional<Failure> BmpSource::ReadHeaders(uint64_t pixelCap) {
    uint8_t file[FileHeaderBytes], info[124] = {};
    if (!Read(file, sizeof file) || !Read(info, 4))
        return Corrupt("the file ends early");
    pixelsAt_ = LittleEndian32(file + 10);
    const uint32_t headerBytes = LittleEndian32(info);
    if (headerBytes != CoreHeaderBytes && (headerBytes < InfoHeaderBytes || headerBytes > 124))
        return Unsupported("a BMP header of " + std::to_string(headerBytes) + " bytes");
    if (!Read(info + 4, headerBytes - 4))
        return Corrupt("the file ends early");

    int64_t width, height;
    int planes;
    if (headerBytes == CoreHeaderBytes) { // OS/2: 16-bit sizes, no compression
        width = LittleEndian16(info + 4);
        height = LittleEndian16(info + 6);
        planes = LittleEndian16(info + 8);
        bitCount_ = LittleEndian16(info + 10);
    } else {
        width = static_cast<int32_t>(LittleEndian32(info + 4));
        height = static_cast<int32_t>(LittleEndian32(info + 8));
        planes = LittleEndian16(info + 12);
        bitCount_ = LittleEndian16(info + 14);
        compression_ = LittleEndian32(info + 16);
        const uint32_t x = LittleEndian32(info + 24), y = LittleEndian32(info + 28);
        if (x > 0 && y > 0 && x < 0x7FFFFFFF && y < 0x7FFFFFFF)
            metadata_.density = Density{Density::PerMetre, x, y};
        // a profile may lie past the pixels, out of a pipe's reach
        if (positioned_)
            metadata_.iccProfile = ReadBmpProfile(fileno(file_), fileSize_, info, headerBytes);
    }
    bottomUp_ = height > 0;
    if (height < 0)
        height = -height;
    if (planes != 1)
        return Corrupt(std::to_string(planes) + " planes");
    // only the height's sign means something (the row order)
    if (width < 0)
        return Corrupt("a negative width (" + std::to_string(width) + ")");
    if (auto failure = CheckDimensions(static_cast<uint64_t>(std::max<int64_t>(width, 0)),
                                       static_cast<uint64_t>(height), pixelCap))
        return failure;
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);

    if (compression_ == HoldsJpeg || compression_ == HoldsPng)
        return Unsupported(std::string("a BMP holding a ") +
                           (compression_ == HoldsJpeg ? "JPEG" : "PNG") +
                           ", which rq-sep does not read");
    const bool known =
        (compression_ == Rgb && (bitCount_ == 1 || bitCount_ == 4 || bitCount_ == 8 ||
                                 bitCount_ == 16 || bitCount_ == 24 || bitCount_ == 32)) ||
        (compression_ == Rle8 && bitCount_ == 8) || (compression_ == Rle4 && bitCount_ == 4) ||
        ((compression_ == BitFields || compression_ == AlphaBitFields) &&
         (bitCount_ == 16 || bitCount_ == 32));
    if (!known)
        return Unsupported(std::to_string(bitCount_) + "-bit BMP with compression " +
                           std::to_string(compression_));
    if ((compression_ == Rle8 || compression_ == Rle4) && !bottomUp_)
        return Corrupt("a top-down RLE image");

    // Bit fields: in the header from V2 on, else right after it.
    uint8_t masks[16] = {};
    uint32_t masksAfterHeader = 0;
    if (compression_ == BitFields || compression_ == AlphaBitFields) {
        if (headerBytes >= 52) {
            std::memcpy(masks, info + 40, headerBytes >= 56 ? 16 : 12);
        } else {
            masksAfterHeader = compression_ == AlphaBitFields ? 16 : 12;
            if (!Read(masks, masksAfterHeader))
                return Corrupt("the file ends early");
        }
        red_ = Channel(LittleEndian32(masks));
        green_ = Channel(LittleEndian32(masks + 4));
        blue_ = Channel(LittleEndian32(masks + 8));
        alpha_ = Channel(LittleEndian32(masks + 12));
    } else if (bitCount_ == 16) {
        red_ = Channel(0x7C00), green_ = Channel(0x03E0), blue_ = Channel(0x001F);
    } else if (bitCount_ == 32) {
        red_ = Channel(0xFF0000), green_ = Channel(0xFF00), blue_ = Channel(0xFF);
    }
    if (auto failure = CheckMasks())
        return failure;
    channels_ = alpha_.mask ? 4 : 3;

    stride_ = (static_cast<size_t>(bitCount_) * static_cast<size_t>(width_) + 31) / 32 * 4;
    if (bitCount_ <= 8) {
        const uint32_t used = headerBytes == CoreHeaderBytes ? 0 : LittleEndian32(info + 32);
        const uint32_t possible = 1u << bitCount_;
        const uint32_t count = used == 0 || used > possible ? possible : used;
        if (auto failure = ReadPalette(FileHeaderBytes + headerBytes + masksAfterHeader,
                                       headerBytes == CoreHeaderBytes ? 3 : 4, count))
            return failure;
    }
    if (pixelsAt_ < read_)
        return Corrupt("the pixels start inside the headers");
    if (fileSize_ >= 0) {
        const uint64_t end = compression_ == Rle8 || compression_ == Rle4
                                 ? pixelsAt_
                                 : pixelsAt_ + uint64_t{stride_} * static_cast<uint64_t>(height_);
        if (end > static_cast<uint64_t>(fileSize_))
            return Corrupt("the pixels run past the end of the file");
    }
    return std::nullopt;
}

std::optional<Failure> BmpSource::CheckMasks() {
    if (bitCount_ != 16 && bitCount_ != 32)
        return std::nullopt;
    const uint64_t bits = bitCount_ == 32 ? 0xFFFFFFFFull : 0xFFFFull;
    const Channel *channels[] = {&red_, &green_, &blue_, &alpha_};
    uint32_t taken = 0;
    for (const Channel *channel : channels) {
        if (!channel->Contiguous() || (channel->mask & ~bits) || (channel->mask & taken))
            return Corrupt("bit fields that do not fit the pixel");
        taken |= channel->mask;
    }
    if (!red_.mask || !green_.mask || !blue_.mask)
        return Corrupt("a colour channel without bits");
    return std::nullopt;
}

std::optional<Failure> BmpSource::ReadPalette(uint32_t paletteAt, uint32_t entryBytes,
                                              uint32_t count) {
    if (read_ != paletteAt)
        return Corrupt("the palette is not after the headers");
    // a palette may be cut short by where the pixels start
    const uint64_t room = pixelsAt_ > paletteAt ? (pixelsAt_ - paletteAt) / entryBytes : 0;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, room));
    if (count == 0)
        return Corrupt("a palette image without a palette");
    uint8_t entry[4];
    for (uint32_t i = 0; i < count; ++i) {
        if (!Read(entry, entryBytes))
            return Corrupt("the file ends early");
        palette_.push_back({entry[0], entry[1], entry[2]});
    }
    return std::nullopt;
}

uint64_t BmpSource::WholeImageBytes() const {
    const uint64_t pixels = static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_);
    if (compression_ == Rle8 || compression_ == Rle4)
        return pixels + RleDataBytes(); // an index a pixel, and the compressed data
    return !positioned_ && bottomUp_ ? uint64_t{stride_} * static_cast<uint64_t>(height_) : 0;
}

// The compressed data held while it is decoded: as much as an image of its
// size can take, twice its pixels and an end code a row, or what the file
// holds past the pixels' start if less. Not the header's size field, which
// writers often get wrong: the data ends at its end code, in a file as from
// a pipe.
uint64_t BmpSource::RleDataBytes() const {
    const uint64_t most =
        2 * uint64_t{static_cast<uint32_t>(width_)} * static_cast<uint64_t>(height_) +
        2 * static_cast<uint64_t>(height_) + 4096;
    if (!positioned_)
        return most;
    return std::min(static_cast<uint64_t>(fileSize_) - pixelsAt_, most);
}

std::optional<Failure> BmpSource::Start(uint64_t) {
    // not at Open: a header claiming enormous rows is refused by the budget first
    const size_t blockRows =
        positioned_ ? std::max<size_t>(1, std::min(BlockBytes / std::max<size_t>(stride_, 1),
                                                   static_cast<size_t>(height_)))
                    : 1;
    fileRows_.resize(stride_ * blockRows);
    indices_.resize(static_cast<size_t>(width_));
    if (!positioned_) { // from a pipe: on to the pixels, reading
        std::vector<uint8_t> skip(4096);
        while (read_ < pixelsAt_)
            if (!Read(skip.data(), std::min<uint64_t>(skip.size(), pixelsAt_ - read_)))
                return Corrupt("the file ends early");
    }
    if (compression_ == Rle8 || compression_ == Rle4) {
        const uint64_t most = RleDataBytes();
        std::vector<uint8_t> data;
        if (positioned_) {
            data.resize(most);
            if (pread(fileno(file_), data.data(), data.size(), pixelsAt_) !=
                static_cast<ssize_t>(data.size()))
                return Corrupt("the file ends early");
        } else {
            uint8_t buffer[4096];
            for (size_t count;
                 data.size() < most && (count = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
                data.insert(data.end(), buffer, buffer + count);
        }
        return DecodeRle(data);
    }
    if (!positioned_ && bottomUp_) {
        whole_.resize(stride_ * static_cast<size_t>(height_));
        // the file's first row is the image's last
        for (int32_t y = height_ - 1; y >= 0; --y)
            if (!Read(whole_.data() + stride_ * static_cast<size_t>(y), stride_))
                return Corrupt("the file ends early");
    }
    return std::nullopt;
}

std::optional<Failure> BmpSource::DecodeRle(const std::vector<uint8_t> &data) {
    const size_t width = static_cast<size_t>(width_), height = static_cast<size_t>(height_);
    whole_.assign(width * height, 0); // pixels a delta skips take the first colour
    size_t x = 0, y = 0, at = 0;      // y counts from the bottom row
    auto put = [&](uint8_t index) { whole_[(height - 1 - y) * width + x++] = index; };
    auto fits = [&](size_t count) { return y < height && x + count <= width; };
    while (true) {
        if (at + 2 > data.size())
            return Corrupt("the RLE data ends before its end code");
        const uint8_t count = data[at], code = data[at + 1];
        at += 2;
        if (count > 0) { // a run of one index, or of two alternating ones in RLE4
            if (!fits(count))
                return Corrupt("an RLE run goes past the end of a row");
            for (int i = 0; i < count; ++i)
                put(compression_ == Rle8 ? code : (i % 2 ? code & 15 : code >> 4));
        } else if (code == 0) { // end of line
            x = 0;
            ++y;
        } else if (code == 1) { // end of bitmap
            return std::nullopt;
        } else if (code == 2) { // delta
            if (at + 2 > data.size())
                return Corrupt("the RLE data ends before its end code");
            x += data[at];
            y += data[at + 1];
            at += 2;
            if (x > width || y > height)
                return Corrupt("an RLE delta goes past the image");
        } else { // code indices as they are, padded to a whole word
            const size_t bytes = compression_ == Rle8 ? code : (code + 1u) / 2;
            if (!fits(code))
                return Corrupt("an RLE run goes past the end of a row");
            if (at + bytes > data.size())
                return Corrupt("the RLE data ends before its end code");
            for (size_t i = 0; i < code; ++i)
                put(compression_ == Rle8 ? data[at + i]
                                         : (i % 2 ? data[at + i / 2] & 15 : data[at + i / 2] >> 4));
            at += (bytes + 1) & ~size_t{1};
        }
    }
}

std::optional<Failure> BmpSource::ReadFileRow(int32_t fileRow, const uint8_t **bytes) {
    if (!positioned_) {
        if (!Read(fileRows_.data(), stride_))
            return Corrupt("the file ends early");
        *bytes = fileRows_.data();
        return std::nullopt;
    }
    if (fileRow < blockFirst_ || fileRow >= blockFirst_ + blockLength_) {
        // the rows wanted next, which lie before this one in a bottom-up file
        const auto rows = static_cast<int32_t>(fileRows_.size() / stride_);
        blockFirst_ = bottomUp_ ? std::max(0, fileRow - rows + 1) : fileRow;
        blockLength_ = bottomUp_ ? fileRow - blockFirst_ + 1 : std::min(rows, height_ - fileRow);
        const size_t want = stride_ * static_cast<size_t>(blockLength_);
        const off_t at =
            static_cast<off_t>(pixelsAt_ + stride_ * static_cast<uint64_t>(blockFirst_));
        const ssize_t got = pread(fileno(file_), fileRows_.data(), want, at);
        if (got != static_cast<ssize_t>(want)) {
            blockLength_ = 0;
            return got < 0 ? Failure{HostError::CannotOpen, std::strerror(errno)}
                           : Corrupt("the file ends early");
        }
    }
    *bytes = fileRows_.data() + stride_ * static_cast<size_t>(fileRow - blockFirst_);
    return std::nullopt;
}

std::optional<Failure> BmpSource::FromIndices(const uint8_t *indices, uint8_t *row) const {
    for (int32_t x = 0; x < width_; ++x, row += 3) {
        if (indices[x] >= palette_.size())
            return Corrupt("pixel " + std::to_string(x) + " of row " + std::to_string(nextRow_) +
                           " has palette index " + std::to_string(indices[x]) +
                           ", past the palette of " + std::to_string(palette_.size()));
        std::memcpy(row, palette_[indices[x]].data(), 3);
    }
    return std::nullopt;
}

std::optional<Failure> BmpSource::FromFileRow(const uint8_t *bytes, uint8_t *row) {
    if (bitCount_ <= 8) {
        const int perByte = 8 / bitCount_, mask = (1 << bitCount_) - 1;
        for (int32_t x = 0; x < width_; ++x) {
            const int shift = 8 - bitCount_ * (x % perByte + 1);
            indices_[static_cast<size_t>(x)] =
                static_cast<uint8_t>(bytes[x / perByte] >> shift & mask);
        }
        return FromIndices(indices_.data(), row);
    }
    if (bitCount_ == 24) {
        std::memcpy(row, bytes, 3 * static_cast<size_t>(width_));
        return std::nullopt;
    }
    for (int32_t x = 0; x < width_; ++x, row += channels_) {
        const uint32_t pixel =
            bitCount_ == 16 ? LittleEndian16(bytes + 2 * x) : LittleEndian32(bytes + 4 * x);
        row[0] = blue_.Of(pixel);
        row[1] = green_.Of(pixel);
        row[2] = red_.Of(pixel);
        if (channels_ == 4)
            row[3] = alpha_.Of(pixel);
    }
    return std::nullopt;
}

std::optional<Failure> BmpSource::ReadRow(uint8_t *row) {
    const int32_t y = nextRow_;
    std::optional<Failure> failure;
    if (compression_ == Rle8 || compression_ == Rle4) {
        failure =
            FromIndices(whole_.data() + static_cast<size_t>(width_) * static_cast<size_t>(y), row);
    } else if (!whole_.empty()) {
        failure = FromFileRow(whole_.data() + stride_ * static_cast<size_t>(y), row);
    } else {
        const uint8_t *bytes = nullptr;
        failure = ReadFileRow(bottomUp_ ? height_ - 1 - y : y, &bytes);
        if (!failure)
            failure = FromFileRow(bytes, row);
    }
    ++nextRow_;
    return failure;
}

} // namespace

std::unique_ptr<ImageSource> OpenBmpSource(FILE *file, const DecodeLimits &limits,
                                           Failure *failure) {
    return OpenCodec<ImageSource>(std::make_unique<BmpSource>(file), failure, limits);
}
