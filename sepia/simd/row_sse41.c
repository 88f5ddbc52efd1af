/*
 * SSSE3 and SSE4.1: pixels sorted into channels by one byte shuffle and two
 * byte blends a channel (pixel_shuffles.inc), 16 pixels a group.
 */
#include "row_sse41.h"

#include "row_per_pixel.h"
#include "vector_ops_128.inc"
#include "sepia_tone.inc"
#include "pixel_shuffles.inc"

enum { PixelsPerGroup = 16 };

/* groups of 16 pixels from pixels on */
VEC_INLINE void SepiaGroups(unsigned char *pixels, int groups) {
    Vec vectors[3 * MaxToneGroups];
    int i;

    for (i = 0; i < 3 * groups; ++i)
        vectors[i] = _mm_loadu_si128((const __m128i *)(const void *)(pixels + 16 * i));
    SepiaToneInterleaved(vectors, groups);
    for (i = 0; i < 3 * groups; ++i)
        _mm_storeu_si128((__m128i *)(void *)(pixels + 16 * i), vectors[i]);
}

#include "row_loop.inc"

void SepiaRowSse41(unsigned char *row, int32_t width) {
    SepiaRowInGroups(row, width, SepiaRowPerPixel);
}
