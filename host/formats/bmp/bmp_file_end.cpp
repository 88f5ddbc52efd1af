#include "formats/bmp/bmp_file_end.h"

#include "formats/byte_order.h"

#include <limits>
#include <optional>

namespace {

constexpr size_t FileHeaderBytes = 14, CoreHeaderBytes = 12;
constexpr uint64_t Unknown = std::numeric_limits<uint64_t>::max();

// Where the pixels of a BMP end, from its headers: the first 18 bytes for
// the info header's size, then that header's first 24 (a core one's 12).
class BmpEnd final : public FileEnd {
public:
    size_t Take(const uint8_t *bytes, size_t count) override {
        size_t taken = 0;
        while (!left_ && taken < count) {
            header_[have_++] = bytes[taken++];
            if (have_ == HeaderBytes())
                left_ = SizeFromHeaders() - have_;
        }
        if (left_) {
            taken += Skipped(&*left_, count - taken);
            ended_ = *left_ == 0;
        }
        return taken;
    }

    uint64_t ContentBytes() const override { return pixelsEnd_; }

private:
    size_t HeaderBytes() const {
        if (have_ < FileHeaderBytes + 4)
            return FileHeaderBytes + 4;
        return FileHeaderBytes + (InfoBytes() == CoreHeaderBytes ? CoreHeaderBytes : 24);
    }
    uint32_t InfoBytes() const { return LittleEndian32(header_ + FileHeaderBytes); }

    // The size field, or where the pixels end when it holds no size a
    // file could have; pixels the headers do not measure end nothing.
    uint64_t SizeFromHeaders() {
        const uint8_t *info = header_ + FileHeaderBytes;
        const bool core = InfoBytes() == CoreHeaderBytes;
        const int64_t width =
            core ? LittleEndian16(info + 4) : static_cast<int32_t>(LittleEndian32(info + 4));
        const int64_t height =
            core ? LittleEndian16(info + 6) : static_cast<int32_t>(LittleEndian32(info + 8));
        const uint32_t bits = LittleEndian16(info + (core ? 10 : 14));
        const uint32_t compression = core ? 0 : LittleEndian32(info + 16);
        const uint64_t pixels =
            compression == 1 || compression == 2
                ? (LittleEndian32(info + 20) ? LittleEndian32(info + 20) : Unknown)
                : (uint64_t{bits} * static_cast<uint64_t>(width < 0 ? -width : width) + 31) / 32 *
                      4 * static_cast<uint64_t>(height < 0 ? -height : height);
        const uint64_t offset = LittleEndian32(header_ + 10);
        pixelsEnd_ = pixels == Unknown || offset < have_ ? Unknown : offset + pixels;
        const uint64_t size = LittleEndian32(header_ + 2);
        return size >= have_ ? size : pixelsEnd_;
    }

    uint8_t header_[FileHeaderBytes + 24];
    size_t have_ = 0;
    std::optional<uint64_t> left_;
    uint64_t pixelsEnd_ = Unknown;
};

} // namespace

std::unique_ptr<FileEnd> BmpFileEnd() { return std::make_unique<BmpEnd>(); }
