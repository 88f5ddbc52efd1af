/*
 * 32 pixels to a group: pixels 0-15 in the low halves of three vectors and
 * pixels 16-31 in the high halves, so that the in-lane byte shuffle sorts
 * both at once. A tail of 16 or more pixels still gets 128-bit vectors.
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

/* groups of 32 pixels from pixels on */
VEC_INLINE void SepiaGroups(unsigned char *pixels, int groups) {
    Vec vectors[3 * MaxToneGroups];
    int g, i;

    for (g = 0; g < groups; ++g)
        for (i = 0; i < 3; ++i)
            vectors[3 * g + i] = LoadHalves(pixels + 96 * g + 16 * i);
    SepiaToneInterleaved(vectors, groups);
    for (g = 0; g < groups; ++g)
        for (i = 0; i < 3; ++i)
            StoreHalves(pixels + 96 * g + 16 * i, vectors[3 * g + i]);
}

void SepiaRowAvx2(unsigned char *row, int32_t width) {
    int32_t x;

    for (x = 0; x + 32 * MaxToneGroups <= width; x += 32 * MaxToneGroups)
        SepiaGroups(row + 3 * x, MaxToneGroups);
    for (; x + 32 <= width; x += 32)
        SepiaGroups(row + 3 * x, 1);
    SepiaRowSse41(row + 3 * x, width - x);
}
