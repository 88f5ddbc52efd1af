/*
 * Sorting 16 blue, green, red pixels (three 16-byte vectors, or each
 * 128-bit half of three 256-bit ones) into one vector per channel and
 * back, with pshufb. A control byte of -128 clears its byte, so each
 * result is the OR of one shuffle of each source vector. Include it after
 * vector_ops_128.h or vector_ops_256.h.
 */
#ifndef RQ_SEP_SIMD_PIXEL_SHUFFLES_H
#define RQ_SEP_SIMD_PIXEL_SHUFFLES_H

enum { Zz = -128 };

/* [channel][source vector]: byte i of the channel is pixel i */
static const signed char ChannelOfPixels[3][3][16] = {
    {{0, 3, 6, 9, 12, 15, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz},
     {Zz, Zz, Zz, Zz, Zz, Zz, 2, 5, 8, 11, 14, Zz, Zz, Zz, Zz, Zz},
     {Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, 1, 4, 7, 10, 13}},
    {{1, 4, 7, 10, 13, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz},
     {Zz, Zz, Zz, Zz, Zz, 0, 3, 6, 9, 12, 15, Zz, Zz, Zz, Zz, Zz},
     {Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, 2, 5, 8, 11, 14}},
    {{2, 5, 8, 11, 14, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz},
     {Zz, Zz, Zz, Zz, Zz, 1, 4, 7, 10, 13, Zz, Zz, Zz, Zz, Zz, Zz},
     {Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, Zz, 0, 3, 6, 9, 12, 15}},
};

/* [target vector][channel]: the inverse */
static const signed char PixelsOfChannel[3][3][16] = {
    {{0, Zz, Zz, 1, Zz, Zz, 2, Zz, Zz, 3, Zz, Zz, 4, Zz, Zz, 5},
     {Zz, 0, Zz, Zz, 1, Zz, Zz, 2, Zz, Zz, 3, Zz, Zz, 4, Zz, Zz},
     {Zz, Zz, 0, Zz, Zz, 1, Zz, Zz, 2, Zz, Zz, 3, Zz, Zz, 4, Zz}},
    {{Zz, Zz, 6, Zz, Zz, 7, Zz, Zz, 8, Zz, Zz, 9, Zz, Zz, 10, Zz},
     {5, Zz, Zz, 6, Zz, Zz, 7, Zz, Zz, 8, Zz, Zz, 9, Zz, Zz, 10},
     {Zz, 5, Zz, Zz, 6, Zz, Zz, 7, Zz, Zz, 8, Zz, Zz, 9, Zz, Zz}},
    {{Zz, 11, Zz, Zz, 12, Zz, Zz, 13, Zz, Zz, 14, Zz, Zz, 15, Zz, Zz},
     {Zz, Zz, 11, Zz, Zz, 12, Zz, Zz, 13, Zz, Zz, 14, Zz, Zz, 15, Zz},
     {10, Zz, Zz, 11, Zz, Zz, 12, Zz, Zz, 13, Zz, Zz, 14, Zz, Zz, 15}},
};

VEC_INLINE Vec GatherBytes(Vec a, Vec b, Vec c, const signed char controls[3][16]) {
    return VecOr(VecOr(VecShuffleBytes(a, controls[0]), VecShuffleBytes(b, controls[1])),
                 VecShuffleBytes(c, controls[2]));
}

/* Recolours the 16 pixels held in first, second and third. */
VEC_INLINE void SepiaToneInterleaved(Vec *first, Vec *second, Vec *third) {
    Vec blue = GatherBytes(*first, *second, *third, ChannelOfPixels[0]);
    Vec green = GatherBytes(*first, *second, *third, ChannelOfPixels[1]);
    Vec red = GatherBytes(*first, *second, *third, ChannelOfPixels[2]);

    SepiaTone(&blue, &green, &red);
    *first = GatherBytes(blue, green, red, PixelsOfChannel[0]);
    *second = GatherBytes(blue, green, red, PixelsOfChannel[1]);
    *third = GatherBytes(blue, green, red, PixelsOfChannel[2]);
}

#endif
