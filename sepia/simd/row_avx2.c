/*
 * 32 pixels at a time: pixels 0-15 in the low halves of three vectors and
 * pixels 16-31 in the high halves, so that the in-lane byte shuffle sorts
 * both groups at once. A tail of 16 or more pixels still gets a vector.
 */
#include "simd_rows.h"

#include "vector_ops_256.h"
#include "sepia_tone.h"
#include "pixel_shuffles.h"

/* bytes [0, 16) and [48, 64) from bytes */
VEC_INLINE Vec LoadHalves(const unsigned char *bytes) {
    __m128i low = _mm_loadu_si128((const __m128i *)(const void *)bytes);
    __m128i high = _mm_loadu_si128((const __m128i *)(const void *)(bytes + 48));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

VEC_INLINE void StoreHalves(unsigned char *bytes, Vec halves) {
    _mm_storeu_si128((__m128i *)(void *)bytes, _mm256_castsi256_si128(halves));
    _mm_storeu_si128((__m128i *)(void *)(bytes + 48), _mm256_extracti128_si256(halves, 1));
}

void SepiaRowAvx2(unsigned char *row, int32_t width) {
    int32_t x;

    for (x = 0; x + 32 <= width; x += 32) {
        unsigned char *pixels = row + 3 * x;
        Vec first = LoadHalves(pixels);
        Vec second = LoadHalves(pixels + 16);
        Vec third = LoadHalves(pixels + 32);

        SepiaToneInterleaved(&first, &second, &third);
        StoreHalves(pixels, first);
        StoreHalves(pixels + 16, second);
        StoreHalves(pixels + 32, third);
    }
    SepiaRowSsse3(row + 3 * x, width - x);
}
