/*
 * The lane operations that the sepia arithmetic needs, on 128-bit vectors
 * of 16 bytes or 8 words. A kernel includes this or the 256-bit twin, then
 * the arithmetic, which is written once for both. Built for SSE4.1, two of
 * them take one instruction where SSE2 needs several.
 */
#ifndef RQ_SEP_SIMD_VECTOR_OPS_128_H
#define RQ_SEP_SIMD_VECTOR_OPS_128_H

#ifdef __SSE4_1__
#include <smmintrin.h>
#else
#include <emmintrin.h>
#endif

typedef __m128i Vec;

#define VEC_INLINE static inline __attribute__((always_inline))

VEC_INLINE Vec VecBytes(char value) { return _mm_set1_epi8(value); }
VEC_INLINE Vec VecWords(short value) { return _mm_set1_epi16(value); }
/* a where mask is zero */
VEC_INLINE Vec VecAndNot(Vec mask, Vec a) { return _mm_andnot_si128(mask, a); }
VEC_INLINE Vec VecAddBytes(Vec a, Vec b) { return _mm_add_epi8(a, b); }
VEC_INLINE Vec VecSubBytes(Vec a, Vec b) { return _mm_sub_epi8(a, b); }
VEC_INLINE Vec VecMaxBytes(Vec a, Vec b) { return _mm_max_epu8(a, b); }
VEC_INLINE Vec VecMinBytes(Vec a, Vec b) { return _mm_min_epu8(a, b); }
VEC_INLINE Vec VecHalfUpBytes(Vec a) { return _mm_avg_epu8(a, _mm_setzero_si128()); }
VEC_INLINE Vec VecAtLeastBytes(Vec a, Vec b) { return _mm_cmpeq_epi8(_mm_max_epu8(a, b), a); }
VEC_INLINE Vec VecBytesOfWords(Vec low, Vec high) { return _mm_packus_epi16(low, high); }
VEC_INLINE Vec VecAddWords(Vec a, Vec b) { return _mm_add_epi16(a, b); }
VEC_INLINE Vec VecMulHighWords(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
#define VecShiftWordsRight(a, count) _mm_srli_epi16((a), (count))

/* Words of weights for the pairs of bytes that VecDotWords combines. */
VEC_INLINE Vec VecPairWeights(signed char first, signed char second) {
    return _mm_set1_epi16((short)((unsigned char)first | (unsigned char)second << 8));
}

#ifdef __SSE4_1__

/* Byte by byte: ifNegative where selector is negative as a signed byte. */
VEC_INLINE Vec VecPickBytes(Vec ifNonNegative, Vec ifNegative, Vec selector) {
    return _mm_blendv_epi8(ifNonNegative, ifNegative, selector);
}

/* Words of first * a + second * b, for the low or high eight bytes of the
 * unsigned a and b; the sums must fit a signed word. */
VEC_INLINE Vec VecDotWordsLow(Vec a, Vec b, Vec weights) {
    return _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), weights);
}
VEC_INLINE Vec VecDotWordsHigh(Vec a, Vec b, Vec weights) {
    return _mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), weights);
}

/* A 16-byte pattern, in every 128-bit lane. */
VEC_INLINE Vec VecPattern(const signed char *pattern) {
    return _mm_loadu_si128((const __m128i *)(const void *)pattern);
}
/* Byte i of each 128-bit lane becomes the lane's byte control[i]. */
VEC_INLINE Vec VecShuffleBytes(Vec a, Vec control) { return _mm_shuffle_epi8(a, control); }
/* Byte i of each 128-bit lane becomes the lane's byte (i + count) % 16. */
#define VecRotateBytes(a, count) _mm_alignr_epi8((a), (a), (count))

#else

VEC_INLINE Vec VecPickBytes(Vec ifNonNegative, Vec ifNegative, Vec selector) {
    Vec negative = _mm_cmplt_epi8(selector, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(negative, ifNegative),
                        _mm_andnot_si128(negative, ifNonNegative));
}

VEC_INLINE Vec VecWordsLow(Vec a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
VEC_INLINE Vec VecWordsHigh(Vec a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }

VEC_INLINE Vec VecDotWords(Vec a, Vec b, Vec weights) {
    Vec first = _mm_srai_epi16(_mm_slli_epi16(weights, 8), 8);
    Vec second = _mm_srai_epi16(weights, 8);
    return _mm_add_epi16(_mm_mullo_epi16(a, first), _mm_mullo_epi16(b, second));
}
VEC_INLINE Vec VecDotWordsLow(Vec a, Vec b, Vec weights) {
    return VecDotWords(VecWordsLow(a), VecWordsLow(b), weights);
}
VEC_INLINE Vec VecDotWordsHigh(Vec a, Vec b, Vec weights) {
    return VecDotWords(VecWordsHigh(a), VecWordsHigh(b), weights);
}

#endif

#endif
