#include "formats/png/png_row_filter.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// Each predicts a byte from the one a pixel to its left (a), above it (b)
// and above that left one (c), which are 0 past the image's edges. They are
// written without branches so that the loops below vectorise: the choice of
// filter reads every row five times.
struct None {
    static int Predict(int, int, int) { return 0; }
};
struct Sub {
    static int Predict(int a, int, int) { return a; }
};
struct Up {
    static int Predict(int, int b, int) { return b; }
};
struct Average {
    static int Predict(int a, int b, int) { return (a + b) >> 1; }
};
struct Paeth {
    static int Predict(int a, int b, int c) {
        const int toA = std::abs(b - c), toB = std::abs(a - c), toC = std::abs(a + b - 2 * c);
        return toA <= toB && toA <= toC ? a : toB <= toC ? b : c;
    }
};

uint8_t FilteredByte(uint8_t byte, int predicted) { return static_cast<uint8_t>(byte - predicted); }

// The byte taken as signed, in magnitude: what libpng's choice sums.
unsigned Magnitude(uint8_t filtered) { return filtered < 128 ? filtered : 256u - filtered; }

template <typename Filter>
uint64_t Cost(const uint8_t *__restrict row, const uint8_t *__restrict above, size_t bytes,
              size_t pixelBytes) {
    const size_t edge = std::min(bytes, pixelBytes);
    uint64_t total = 0;
    for (size_t i = 0; i < edge; ++i)
        total += Magnitude(FilteredByte(row[i], Filter::Predict(0, above[i], 0)));
    const uint8_t *left = row - pixelBytes, *upLeft = above - pixelBytes;
    // 32-bit sums vectorise better; a block of 2^24 bytes cannot overflow one
    for (size_t start = edge; start < bytes; start += size_t{1} << 24) {
        const size_t end = std::min(bytes, start + (size_t{1} << 24));
        uint32_t sum = 0;
        for (size_t i = start; i < end; ++i)
            sum += Magnitude(FilteredByte(row[i], Filter::Predict(left[i], above[i], upLeft[i])));
        total += sum;
    }
    return total;
}

template <typename Filter>
void Apply(const uint8_t *__restrict row, const uint8_t *__restrict above, size_t bytes,
           size_t pixelBytes, uint8_t *__restrict out) {
    const size_t edge = std::min(bytes, pixelBytes);
    for (size_t i = 0; i < edge; ++i)
        out[i] = FilteredByte(row[i], Filter::Predict(0, above[i], 0));
    const uint8_t *left = row - pixelBytes, *upLeft = above - pixelBytes;
    for (size_t i = edge; i < bytes; ++i)
        out[i] = FilteredByte(row[i], Filter::Predict(left[i], above[i], upLeft[i]));
}

using CostFunction = uint64_t (*)(const uint8_t *, const uint8_t *, size_t, size_t);
using ApplyFunction = void (*)(const uint8_t *, const uint8_t *, size_t, size_t, uint8_t *);

// In the order of PNG's filter type numbers.
constexpr std::array<CostFunction, 5> Costs = {Cost<None>, Cost<Sub>, Cost<Up>, Cost<Average>,
                                               Cost<Paeth>};
constexpr std::array<ApplyFunction, 5> Appliers = {Apply<None>, Apply<Sub>, Apply<Up>,
                                                   Apply<Average>, Apply<Paeth>};

} // namespace

void FilterPngRow(const uint8_t *row, const uint8_t *above, size_t bytes, size_t pixelBytes,
                  std::vector<uint8_t> *out) {
    size_t best = 0;
    uint64_t bestCost = Costs[0](row, above, bytes, pixelBytes);
    for (size_t filter = 1; filter < Costs.size(); ++filter) {
        const uint64_t cost = Costs[filter](row, above, bytes, pixelBytes);
        if (cost < bestCost) {
            best = filter;
            bestCost = cost;
        }
    }
    const size_t start = out->size();
    out->resize(start + 1 + bytes);
    (*out)[start] = static_cast<uint8_t>(best);
    Appliers[best](row, above, bytes, pixelBytes, out->data() + start + 1);
}
