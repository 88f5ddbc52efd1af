/*
 * SSE2 has no byte shuffle, so the pixels are sorted into channels by
 * perfect shuffles: interleaving the first 24 of the 48 bytes with the
 * last 24 moves byte p to 2p mod 47, and four rounds move byte 3i + c,
 * channel c of pixel i, to 16c + i (2^4 * 3 = 48, which is 1 mod 47).
 * Four rounds of the inverse put them back.
 */
#include "row_sse2.h"

#include "row_per_pixel.h"
#include "vector_ops_128.inc"
#include "sepia_tone.inc"

VEC_INLINE void Riffle(Vec *a, Vec *b, Vec *c) {
    Vec first = _mm_unpacklo_epi8(*a, _mm_unpackhi_epi64(*b, *b));
    Vec second = _mm_unpacklo_epi8(_mm_unpackhi_epi64(*a, *a), *c);
    Vec third = _mm_unpacklo_epi8(*b, _mm_unpackhi_epi64(*c, *c));

    *a = first;
    *b = second;
    *c = third;
}

/* even bytes, then odd bytes */
VEC_INLINE void Unriffle(Vec *a, Vec *b, Vec *c) {
    Vec even = _mm_set1_epi16(0x00FF);
    Vec first = _mm_packus_epi16(_mm_and_si128(*a, even), _mm_and_si128(*b, even));
    Vec second = _mm_packus_epi16(_mm_and_si128(*c, even), _mm_srli_epi16(*a, 8));
    Vec third = _mm_packus_epi16(_mm_srli_epi16(*b, 8), _mm_srli_epi16(*c, 8));

    *a = first;
    *b = second;
    *c = third;
}

enum { PixelsPerGroup = 16 };

/* groups of 16 pixels from pixels on */
VEC_INLINE void SepiaGroups(unsigned char *pixels, int groups) {
    Vec blue[MaxToneGroups], green[MaxToneGroups], red[MaxToneGroups];
    __m128i *vectors = (__m128i *)(void *)pixels;
    int g, round;

    for (g = 0; g < groups; ++g) {
        blue[g] = _mm_loadu_si128(vectors + 3 * g);
        green[g] = _mm_loadu_si128(vectors + 3 * g + 1);
        red[g] = _mm_loadu_si128(vectors + 3 * g + 2);
        for (round = 0; round < 4; ++round)
            Riffle(&blue[g], &green[g], &red[g]);
    }
    SepiaTone(blue, green, red, groups);
    for (g = 0; g < groups; ++g) {
        for (round = 0; round < 4; ++round)
            Unriffle(&blue[g], &green[g], &red[g]);
        _mm_storeu_si128(vectors + 3 * g, blue[g]);
        _mm_storeu_si128(vectors + 3 * g + 1, green[g]);
        _mm_storeu_si128(vectors + 3 * g + 2, red[g]);
    }
}

#include "row_loop.inc"

void SepiaRowSse2(unsigned char *row, int32_t width) {
    SepiaRowInGroups(row, width, SepiaRowPerPixel);
}
