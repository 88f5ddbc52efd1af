/*
 * Finds the end of a file whose header states its size, however the stream is cut into chunks.
 * Take gathers the header first, asks size for the total once, then counts down what is left.
 */
#include "formats/file_end.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

class SizedEnd final : public FileEnd {
public:
    SizedEnd(size_t headerBytes, uint64_t (*size)(const uint8_t *)) : size_(size) {
        header_.reserve(headerBytes);
    }

    size_t Take(const uint8_t *bytes, size_t count) override {
        size_t taken = 0;
        while (header_.size() < header_.capacity() && taken < count)
            header_.push_back(bytes[taken++]);
        if (header_.size() < header_.capacity())
            return taken;
        if (!left_) {
            const uint64_t size = size_(header_.data());
            // A size smaller than the header, 0 included, cannot be true, so the count is set too
            // high to run out. A size of 100 after a 6-byte header leaves 94.
            left_ = size >= header_.size() ? size - header_.size()
                                           : std::numeric_limits<uint64_t>::max();
        }
        taken += Skipped(&*left_, count - taken);
        ended_ = *left_ == 0;
        return taken;
    }

private:
    uint64_t (*size_)(const uint8_t *);
    std::vector<uint8_t> header_;
    std::optional<uint64_t> left_;
};

} // namespace

std::unique_ptr<FileEnd> SizedFileEnd(size_t headerBytes, uint64_t (*size)(const uint8_t *header)) {
    return std::make_unique<SizedEnd>(headerBytes, size);
}
