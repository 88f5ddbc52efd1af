/*
 * Sums a sine along x, a cosine along y and noise from a generator stepped once per sample, so
 * equal arguments give equal pixels.
 */
#include "photo_like.h"

#include <cmath>

std::vector<uint8_t> PhotoLike(uint32_t width, uint32_t height, int components, unsigned seed) {
    std::vector<uint8_t> pixels(size_t{width} * height * static_cast<size_t>(components));
    size_t i = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const double base = 128 + 70 * std::sin(x / (23.0 + 7 * c)) +
                                    50 * std::cos(y / (17.0 + 5 * c)) +
                                    static_cast<int>(seed >> 26) - 32;
                // The noise is -32 to 31, so the sum can reach about -24 or 279 and must be
                // clamped before the cast.
                pixels[i++] = static_cast<uint8_t>(std::fmax(0, std::fmin(255, base)));
            }
    return pixels;
}
