/*
 * Computes the image from a running pixel number instead of decoding a file, so it holds no buffer
 * and has nothing to start or finish. Rows come out in order only, as pixel_ carries on from one
 * ReadRow to the next.
 */
#include "formats/identity_hald.h"

namespace {

class IdentityHald : public ImageSource {
public:
    explicit IdentityHald(int level) : steps_(level * level) {
        width_ = height_ = level * level * level;
        channels_ = 3;
    }

    uint64_t WholeImageBytes() const override { return 0; }
    std::optional<Failure> Start(uint64_t) override { return std::nullopt; }

    std::optional<Failure> ReadRow(uint8_t *row) override {
        for (int32_t x = 0; x < width_; ++x, ++pixel_) {
            // The pixel's number is read as three digits in base steps_. At level 2 there are 4
            // steps, and pixel 27 = 1 * 16 + 2 * 4 + 3 gets blue step 1, green 2, red 3.
            row[3 * x] = Value(pixel_ / steps_ / steps_);
            row[3 * x + 1] = Value(pixel_ / steps_ % steps_);
            row[3 * x + 2] = Value(pixel_ % steps_);
        }
        return std::nullopt;
    }

    std::optional<Failure> Finish() override { return std::nullopt; }

private:
    uint8_t Value(int64_t step) const {
        // Adding half the divisor rounds to nearest: at level 3 last is 8, and step 1 gives (255 +
        // 4) / 8 = 32. Level 1 would make last 0 and divide by zero.
        const int64_t last = steps_ - 1;
        return static_cast<uint8_t>((step * 255 + last / 2) / last);
    }

    int64_t steps_;
    int64_t pixel_ = 0; // the next pixel's number, row after row
};

} // namespace

std::unique_ptr<ImageSource> IdentityHaldSource(int level) {
    return std::make_unique<IdentityHald>(level);
}
