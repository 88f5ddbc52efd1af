/*
 * Recolours whole groups of 16 pixels through 128-bit vectors, then hands the pixels left over to
 * the per-pixel routine.
 */
#include "simd_rows.h"

#include "../sepia_pixel.h"
#include "vector_ops_128.h"
#include "sepia_tone.h"
#include "pixel_shuffles.h"

void SepiaRowSsse3(unsigned char *row, int32_t width) {
    int32_t x;

    for (x = 0; x + 16 <= width; x += 16) {
        __m128i *pixels = (__m128i *)(void *)(row + 3 * x);
        Vec first = _mm_loadu_si128(pixels);
        Vec second = _mm_loadu_si128(pixels + 1);
        Vec third = _mm_loadu_si128(pixels + 2);

        SepiaToneInterleaved(&first, &second, &third);
        _mm_storeu_si128(pixels, first);
        _mm_storeu_si128(pixels + 1, second);
        _mm_storeu_si128(pixels + 2, third);
    }
    /* With width 37, groups start at pixels 0 and 16, and the last 5 pixels, from byte 96, are
       done here. */
    SepiaRowPerPixel(row + 3 * x, width - x);
}
