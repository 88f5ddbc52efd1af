/*
 * SSSE3 and SSE4.1: pixels sorted into channels by one byte shuffle and two
 * byte blends a channel (pixel_shuffles.h), 16 pixels a group.
 */
#include "simd_rows.h"

#include "../sepia_pixel.h"
#include "vector_ops_128.h"
#include "sepia_tone.h"
#include "pixel_shuffles.h"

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

#include "row_loop.h"

void SepiaRowSse41(unsigned char *row, int32_t width) {
    SepiaRowInGroups(row, width, SepiaRowPerPixel);
}
