/*
 * 32 pixels to a group: pixels 0-15 in the low halves of three vectors and
 * pixels 16-31 in the high halves, so that the in-lane byte shuffle sorts
 * both at once. A tail of 16 or more pixels still gets 128-bit vectors.
 */
#include "row_avx2.h"
#include "row_sse41.h"

#include "vector_ops_256.inc"
#include "sepia_tone.inc"
#include "pixel_shuffles.inc"

/* Vectors whose low halves hold bytes [0, 48) of pixels and whose high
 * halves hold bytes [48, 96). */
VEC_INLINE void LoadGroup(const unsigned char *pixels, Vec *halves) {
    Vec first = _mm256_loadu_si256((const __m256i *)(const void *)pixels);
    Vec second = _mm256_loadu_si256((const __m256i *)(const void *)(pixels + 32));
    Vec third = _mm256_loadu_si256((const __m256i *)(const void *)(pixels + 64));

    halves[0] = _mm256_blend_epi32(first, second, 0xF0);
    halves[1] = _mm256_permute2x128_si256(first, third, 0x21);
    halves[2] = _mm256_blend_epi32(second, third, 0xF0);
}

VEC_INLINE void StoreGroup(unsigned char *pixels, const Vec *halves) {
    _mm256_storeu_si256((__m256i *)(void *)pixels,
                        _mm256_permute2x128_si256(halves[0], halves[1], 0x20));
    _mm256_storeu_si256((__m256i *)(void *)(pixels + 32),
                        _mm256_blend_epi32(halves[2], halves[0], 0xF0));
    _mm256_storeu_si256((__m256i *)(void *)(pixels + 64),
                        _mm256_permute2x128_si256(halves[1], halves[2], 0x31));
}

enum { PixelsPerGroup = 32 };

/* groups of 32 pixels from pixels on */
VEC_INLINE void SepiaGroups(unsigned char *pixels, int groups) {
    Vec vectors[3 * MaxToneGroups];
    int g;

    for (g = 0; g < groups; ++g)
        LoadGroup(pixels + 96 * g, vectors + 3 * g);
    SepiaToneInterleaved(vectors, groups);
    for (g = 0; g < groups; ++g)
        StoreGroup(pixels + 96 * g, vectors + 3 * g);
}

#include "row_loop.inc"

void SepiaRowAvx2(unsigned char *row, int32_t width) {
    SepiaRowInGroups(row, width, SepiaRowSse41);
}
