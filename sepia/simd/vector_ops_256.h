/*
 * The lane operations of vector_ops_128.h on 256-bit AVX2 vectors. Words
 * are widened and narrowed within each 128-bit half, which keeps every
 * byte in its lane as long as both directions are used together.
 */
#ifndef RQ_SEP_SIMD_VECTOR_OPS_256_H
#define RQ_SEP_SIMD_VECTOR_OPS_256_H

#include <immintrin.h>

typedef __m256i Vec;

#define VEC_INLINE static inline __attribute__((always_inline))

VEC_INLINE Vec VecBytes(char value) { return _mm256_set1_epi8(value); }
VEC_INLINE Vec VecWords(short value) { return _mm256_set1_epi16(value); }
VEC_INLINE Vec VecAndNot(Vec mask, Vec a) { return _mm256_andnot_si256(mask, a); }
VEC_INLINE Vec VecAddBytes(Vec a, Vec b) { return _mm256_add_epi8(a, b); }
VEC_INLINE Vec VecSubBytes(Vec a, Vec b) { return _mm256_sub_epi8(a, b); }
VEC_INLINE Vec VecMaxBytes(Vec a, Vec b) { return _mm256_max_epu8(a, b); }
VEC_INLINE Vec VecMinBytes(Vec a, Vec b) { return _mm256_min_epu8(a, b); }
/* The average rounds up, (a + 0 + 1) / 2, and cannot overflow the byte: 5 gives 3 and 255 gives
   128. */
VEC_INLINE Vec VecHalfUpBytes(Vec a) { return _mm256_avg_epu8(a, _mm256_setzero_si256()); }
/* AVX2 compares bytes for order only as signed ones; the unsigned maximum equals a exactly where a
   >= b. */
VEC_INLINE Vec VecAtLeastBytes(Vec a, Vec b) { return _mm256_cmpeq_epi8(_mm256_max_epu8(a, b), a); }
VEC_INLINE Vec VecBytesOfWords(Vec low, Vec high) { return _mm256_packus_epi16(low, high); }
VEC_INLINE Vec VecAddWords(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
VEC_INLINE Vec VecMulHighWords(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
#define VecShiftWordsRight(a, count) _mm256_srli_epi16((a), (count))
VEC_INLINE Vec VecPairWeights(signed char first, signed char second) {
    /* The first weight goes in the low byte, to meet the byte of a that unpacking puts first: 26
       and 42 give 0x2A1A. The unsigned casts stop a negative first weight from spreading its sign
       over the second. */
    return _mm256_set1_epi16((short)((unsigned char)first | (unsigned char)second << 8));
}
VEC_INLINE Vec VecPickBytes(Vec ifNonNegative, Vec ifNegative, Vec selector) {
    /* Looks only at the top bit of each selector byte, so a signed value such as the division's u
       serves as the mask unchanged. */
    return _mm256_blendv_epi8(ifNonNegative, ifNegative, selector);
}
VEC_INLINE Vec VecDotWordsLow(Vec a, Vec b, Vec weights) {
    /* The unpacked bytes count as unsigned and the weights as signed. A sum past 32767 would
       saturate, not wrap, so weights must keep it below that. */
    return _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), weights);
}
VEC_INLINE Vec VecDotWordsHigh(Vec a, Vec b, Vec weights) {
    return _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), weights);
}
VEC_INLINE Vec VecPattern(const signed char *pattern) {
    /* Both halves get the same 16 bytes, since the byte shuffle indexes within its own half. */
    return _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)(const void *)pattern));
}
VEC_INLINE Vec VecShuffleBytes(Vec a, Vec control) { return _mm256_shuffle_epi8(a, control); }
#define VecRotateBytes(a, count) _mm256_alignr_epi8((a), (a), (count))

#endif
