/*
 * Filters one row for a PNG, choosing the filter by trial. Each filter's differences are summed as
 * signed magnitudes, and the cheapest one is then run again to append its number and the filtered
 * bytes to out. Both passes share Predicted, so the bytes written are those that were costed.
 */
#include "png_row_filter.h"

#include <array>
#include <cstdlib>

namespace {

// The values are written to the file as PNG's filter type bytes, so their order is fixed.
enum Filter { None, Sub, Up, Average, Paeth, FilterCount };

// With left 10, up 20 and upLeft 15 the estimate is 15, so upLeft wins. Ties go to left, then up,
// as decoders expect.
uint8_t PaethPredictor(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up),
              toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return static_cast<uint8_t>(left);
    return static_cast<uint8_t>(toUp <= toUpLeft ? up : upLeft);
}

uint8_t Predicted(int filter, const uint8_t *row, const uint8_t *above, size_t i,
                  size_t pixelBytes) {
    const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
    const int up = above[i];
    const int upLeft = i >= pixelBytes ? above[i - pixelBytes] : 0;
    switch (filter) {
    case Sub:
        return static_cast<uint8_t>(left);
    case Up:
        return static_cast<uint8_t>(up);
    case Average:
        return static_cast<uint8_t>((left + up) / 2);
    case Paeth:
        return PaethPredictor(left, up, upLeft);
    default:
        return 0;
    }
}

} // namespace

void FilterPngRow(const uint8_t *row, const uint8_t *above, size_t bytes, size_t pixelBytes,
                  std::vector<uint8_t> *out) {
    std::array<uint64_t, FilterCount> cost{};
    for (int filter = None; filter < FilterCount; ++filter)
        for (size_t i = 0; i < bytes; ++i) {
            // A byte of 2 predicted as 5 wraps to 253, which counts as -3 and costs 3.
            const auto filtered = static_cast<int8_t>(
                static_cast<uint8_t>(row[i] - Predicted(filter, row, above, i, pixelBytes)));
            cost[static_cast<size_t>(filter)] += static_cast<uint64_t>(std::abs(int{filtered}));
        }
    int best = None;
    // The strict comparison leaves a tie with the lower-numbered filter.
    for (int filter = Sub; filter < FilterCount; ++filter)
        if (cost[static_cast<size_t>(filter)] < cost[static_cast<size_t>(best)])
            best = filter;
    out->push_back(static_cast<uint8_t>(best));
    for (size_t i = 0; i < bytes; ++i)
        out->push_back(static_cast<uint8_t>(row[i] - Predicted(best, row, above, i, pixelBytes)));
}
