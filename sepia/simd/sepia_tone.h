/*
 * The sepia mapping on whole vectors of pixels. Include it after
 * vector_ops_128.h or vector_ops_256.h.
 *
 * With the hue fixed, the round trip collapses to a function of each
 * pixel's largest channel V and smallest N (D = V - N):
 *     q = 255 D / (2 V)                  (the new saturation less 127)
 *     k = ((q + 127) V + 254) / 255
 *     blue = V - k, green = blue + (26 k + 42) / 43, red = V
 * with every division truncating, because halving a truncated quotient
 * truncates the exact one. Since V - ceil(a / 255) = floor((255 V - a) / 255),
 * blue = (128 - q) V / 255 directly.
 *
 * q is the only division by a variable. 255 D / (2 V) = 128 D / V - D / (2 V),
 * and seven steps of long division give 128 D = f V + r with 0 <= r <= V.
 * The dropped part (2 r - D) / (2 V) lies in [-1/2, 1), so q = f where
 * 2 r >= D and f - 1 elsewhere. Only q V is needed: 128 D - r, less V where
 * 2 r < D. So the quotient's bits are never collected, and
 *     (128 - q) V = 128 N + r + (V where 2 r < D),
 * which is at most 128 * 255 and so fits a signed word.
 *
 * Each step doubles r and takes V away where 2 r >= V. Keeping u = r - H
 * in place of r, with H = ceil(V / 2), makes that test the sign of u, and
 * u stays within a signed byte:
 *     u' = 2 u + (H where u < 0, H - V elsewhere).
 * (D = V keeps r = V, which gives q = 127 as it should; V = 0 gives blue
 * = 0 whatever q is.)
 *
 * The divisions by 255 and 43 are multiplications by 0x8081 and 12193
 * keeping the top 23 and 19 bits, exact for every operand that occurs
 * (below 2^15, and up to 26 * 254 + 42).
 */
#ifndef RQ_SEP_SIMD_SEPIA_TONE_H
#define RQ_SEP_SIMD_SEPIA_TONE_H

/* Up to this many independent groups of pixels go through each stage
 * together: the long division is a chain of dependent steps, and several
 * chains side by side keep the vector units busy. Four fit x86-64's 16
 * vector registers; with the 8 of 32-bit x86, two do best. */
#ifdef __x86_64__
enum { MaxToneGroups = 4 };
#else
enum { MaxToneGroups = 2 };
#endif

/* The remainder r of 128 D / V, for each group. */
VEC_INLINE void LongDivisionRemainder(const Vec *delta, const Vec *value, const Vec *halfValue,
                                      Vec *remainder, int groups) {
    Vec afterTaking[MaxToneGroups], u[MaxToneGroups];
    int step, g;

    for (g = 0; g < groups; ++g) {
        afterTaking[g] = VecSubBytes(halfValue[g], value[g]);
        u[g] = VecSubBytes(delta[g], halfValue[g]);
    }
    for (step = 0; step < 7; ++step)
        for (g = 0; g < groups; ++g)
            u[g] = VecAddBytes(VecAddBytes(u[g], u[g]),
                               VecPickBytes(afterTaking[g], halfValue[g], u[g]));
    for (g = 0; g < groups; ++g)
        remainder[g] = VecAddBytes(u[g], halfValue[g]);
}

/* a / 255 */
VEC_INLINE Vec Over255Words(Vec a) {
    return VecShiftWordsRight(VecMulHighWords(a, VecWords((short)0x8081)), 7);
}

/* (26 k + 42) / 43, given 26 k + 42 */
VEC_INLINE Vec Over43Words(Vec a) {
    return VecShiftWordsRight(VecMulHighWords(a, VecWords(12193)), 3);
}

/* blue, green and red from V, D and r */
VEC_INLINE void SepiaChannels(Vec value, Vec delta, Vec remainder, Vec *blue, Vec *green,
                              Vec *red) {
    Vec least = VecSubBytes(value, delta);
    Vec enough = VecAtLeastBytes(remainder, VecHalfUpBytes(delta));
    Vec valueWhereShort = VecAndNot(enough, value);
    /* (128 - q) V = (r + 127 N) + (N + V where 2 r < D) */
    Vec firstWeights = VecPairWeights(1, 127), secondWeights = VecPairWeights(1, 1);
    Vec blueLow = Over255Words(VecAddWords(VecDotWordsLow(remainder, least, firstWeights),
                                           VecDotWordsLow(least, valueWhereShort, secondWeights)));
    Vec blueHigh =
        Over255Words(VecAddWords(VecDotWordsHigh(remainder, least, firstWeights),
                                 VecDotWordsHigh(least, valueWhereShort, secondWeights)));
    Vec chroma, rampWeights = VecPairWeights(26, 42), one = VecBytes(1);

    *blue = VecBytesOfWords(blueLow, blueHigh);
    chroma = VecSubBytes(value, *blue);
    *green =
        VecAddBytes(*blue, VecBytesOfWords(Over43Words(VecDotWordsLow(chroma, one, rampWeights)),
                                           Over43Words(VecDotWordsHigh(chroma, one, rampWeights))));
    *red = value;
}

/* Recolours groups (at most MaxToneGroups) of pixels whose channels are in
 * blue[g], green[g] and red[g], one pixel per lane. */
VEC_INLINE void SepiaTone(Vec *blue, Vec *green, Vec *red, int groups) {
    Vec value[MaxToneGroups], delta[MaxToneGroups], halfValue[MaxToneGroups],
        remainder[MaxToneGroups];
    int g;

    for (g = 0; g < groups; ++g) {
        value[g] = VecMaxBytes(VecMaxBytes(blue[g], green[g]), red[g]);
        delta[g] = VecSubBytes(value[g], VecMinBytes(VecMinBytes(blue[g], green[g]), red[g]));
        halfValue[g] = VecHalfUpBytes(value[g]);
    }
    LongDivisionRemainder(delta, value, halfValue, remainder, groups);
    for (g = 0; g < groups; ++g)
        SepiaChannels(value[g], delta[g], remainder[g], &blue[g], &green[g], &red[g]);
}

#endif
