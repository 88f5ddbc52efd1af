/*
 * The lane operations that the sepia arithmetic needs, on 128-bit vectors
 * of 16 bytes or 8 words. All are SSE2. A kernel includes this or the
 * 256-bit twin, then the arithmetic, which is written once for both.
 */
#ifndef RQ_SEP_SIMD_VECTOR_OPS_128_H
#define RQ_SEP_SIMD_VECTOR_OPS_128_H

#include <emmintrin.h>

typedef __m128i Vec;

#define VEC_INLINE static inline __attribute__((always_inline))

VEC_INLINE Vec VecZero(void) { return _mm_setzero_si128(); }
VEC_INLINE Vec VecBytes(char value) { return _mm_set1_epi8(value); }
VEC_INLINE Vec VecWords(short value) { return _mm_set1_epi16(value); }
VEC_INLINE Vec VecAnd(Vec a, Vec b) { return _mm_and_si128(a, b); }
VEC_INLINE Vec VecAddBytes(Vec a, Vec b) { return _mm_add_epi8(a, b); }
VEC_INLINE Vec VecSubBytes(Vec a, Vec b) { return _mm_sub_epi8(a, b); }
VEC_INLINE Vec VecMaxBytes(Vec a, Vec b) { return _mm_max_epu8(a, b); }
VEC_INLINE Vec VecMinBytes(Vec a, Vec b) { return _mm_min_epu8(a, b); }
VEC_INLINE Vec VecHalfUpBytes(Vec a) { return _mm_avg_epu8(a, _mm_setzero_si128()); }
VEC_INLINE Vec VecAtLeastBytes(Vec a, Vec b) { return _mm_cmpeq_epi8(_mm_max_epu8(a, b), a); }
VEC_INLINE Vec VecWordsLow(Vec a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
VEC_INLINE Vec VecWordsHigh(Vec a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
VEC_INLINE Vec VecBytesOfWords(Vec low, Vec high) { return _mm_packus_epi16(low, high); }
VEC_INLINE Vec VecAddWords(Vec a, Vec b) { return _mm_add_epi16(a, b); }
VEC_INLINE Vec VecMulWords(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
VEC_INLINE Vec VecMulHighWords(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
#define VecShiftWordsRight(a, count) _mm_srli_epi16((a), (count))

#ifdef __SSSE3__
#include <tmmintrin.h>

VEC_INLINE Vec VecOr(Vec a, Vec b) { return _mm_or_si128(a, b); }
VEC_INLINE Vec VecShuffleBytes(Vec a, const signed char *control) {
    return _mm_shuffle_epi8(a, _mm_loadu_si128((const __m128i *)(const void *)control));
}
#endif

#endif
