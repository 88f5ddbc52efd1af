/*
 * The sepia mapping on whole vectors of pixels, given each pixel's largest
 * channel V and smallest channel N. Include it after vector_ops_128.h or
 * vector_ops_256.h.
 *
 * With the hue fixed, the round trip collapses to
 *     q = 255 (V - N) / (2 V)            (the new saturation less 127)
 *     k = ((q + 127) V + 254) / 255
 *     blue = V - k, green = blue + (26 k + 42) / 43, red = V
 * with every division truncating, because halving a truncated quotient
 * truncates the exact one.
 *
 * q is below 128 and the only division by a variable. Writing
 * 255 D / (2 V) = 128 D / V - D / (2 V) (D = V - N) splits it in two:
 * seven steps of long division give f = 128 D / V with remainder r, where
 * 0 <= r <= V, and then q = f when 2 r >= D and f - 1 otherwise, since the
 * dropped part (2 r - D) / (2 V) lies in [-1/2, 1). Each step doubles r and
 * takes V away when 2 r >= V; asking r >= ceil(V / 2) instead keeps every
 * value inside a byte, so the division runs on all the byte lanes at once.
 * (D = V gives r = V throughout and f = 127, which is the right q; V = 0
 * gives k = 0 whatever q is.)
 *
 * The divisions by 255 and 43 are multiplications by 0x8081 and 12193
 * keeping the top 23 and 19 bits, exact for every operand that occurs
 * (up to 254 * 255 + 254 and 26 * 254 + 42).
 */
#ifndef RQ_SEP_SIMD_SEPIA_TONE_H
#define RQ_SEP_SIMD_SEPIA_TONE_H

VEC_INLINE Vec SaturationLess127(Vec value, Vec least) {
    Vec delta = VecSubBytes(value, least);
    Vec halfValue = VecHalfUpBytes(value);
    Vec remainder = delta;
    Vec quotient = VecZero();
    int step;

    for (step = 0; step < 7; ++step) {
        Vec takes = VecAtLeastBytes(remainder, halfValue); /* all ones where 2 r >= V */
        remainder = VecSubBytes(VecAddBytes(remainder, remainder), VecAnd(takes, value));
        quotient = VecSubBytes(VecAddBytes(quotient, quotient), takes);
    }
    /* f - 1, plus one where 2 r >= D */
    return VecSubBytes(VecSubBytes(quotient, VecBytes(1)),
                       VecAtLeastBytes(remainder, VecHalfUpBytes(delta)));
}

VEC_INLINE Vec ChromaWords(Vec saturation, Vec value) {
    Vec scaled = VecAddWords(VecMulWords(saturation, value), VecWords(254));
    return VecShiftWordsRight(VecMulHighWords(scaled, VecWords((short)0x8081)), 7);
}

VEC_INLINE Vec RampWords(Vec chroma) {
    Vec scaled = VecAddWords(VecMulWords(chroma, VecWords(26)), VecWords(42));
    return VecShiftWordsRight(VecMulHighWords(scaled, VecWords(12193)), 3);
}

/* Recolours the pixels whose channels are in blue, green and red, one
 * pixel per lane. */
VEC_INLINE void SepiaTone(Vec *blue, Vec *green, Vec *red) {
    Vec value = VecMaxBytes(VecMaxBytes(*blue, *green), *red);
    Vec least = VecMinBytes(VecMinBytes(*blue, *green), *red);
    Vec saturation = VecAddBytes(SaturationLess127(value, least), VecBytes(127));
    Vec chromaLow = ChromaWords(VecWordsLow(saturation), VecWordsLow(value));
    Vec chromaHigh = ChromaWords(VecWordsHigh(saturation), VecWordsHigh(value));
    Vec chroma = VecBytesOfWords(chromaLow, chromaHigh);
    Vec ramp = VecBytesOfWords(RampWords(chromaLow), RampWords(chromaHigh));

    *blue = VecSubBytes(value, chroma);
    *green = VecAddBytes(*blue, ramp);
    *red = value;
}

#endif
