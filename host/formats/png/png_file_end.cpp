/*
 * Finds where a PNG ends in bytes that arrive in pieces of any size, storing no more than one
 * chunk header. Take alternates between passing over skip_ bytes and collecting a header's eight,
 * whose length sets the next skip_. Both counts are members, so a piece may stop anywhere.
 */
#include "formats/png/png_file_end.h"

#include "formats/byte_order.h"

#include <cstring>
#include <limits>

namespace {

class PngEnd final : public FileEnd {
public:
    size_t Take(const uint8_t *bytes, size_t count) override {
        size_t taken = 0;
        while (taken < count && !ended_) {
            if (skip_) {
                taken += Skipped(&skip_, count - taken);
                ended_ = skip_ == 0 && last_;
                continue;
            }
            header_[have_++] = bytes[taken++];
            if (have_ < sizeof header_)
                continue;
            have_ = 0;
            const uint32_t length = BigEndian32(header_);
            // past the largest length a chunk may have, nothing is a chunk
            skip_ =
                length > 0x7FFFFFFFu ? std::numeric_limits<uint64_t>::max() : uint64_t{length} + 4;
            // An empty IEND still leaves skip_ at 4: the end is told once its CRC is taken.
            last_ = std::memcmp(header_ + 4, "IEND", 4) == 0;
        }
        return taken;
    }

private:
    uint64_t skip_ = 8; // the signature
    uint8_t header_[8];
    size_t have_ = 0;
    bool last_ = false;
};

} // namespace

std::unique_ptr<FileEnd> PngFileEnd() { return std::make_unique<PngEnd>(); }
