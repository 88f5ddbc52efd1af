/*
 * Sorting 16 blue, green, red pixels (three 16-byte vectors, or each
 * 128-bit half of three 256-bit ones) into one vector per channel and
 * back. Include it after vector_ops_128.h or vector_ops_256.h, and
 * sepia_tone.h.
 *
 * One byte shuffle, the same for all three vectors, puts each vector's
 * bytes 0, 3, ..., 15 first, then bytes 2, 5, ..., 14, then 1, 4, ..., 13:
 * segments of 6, 5 and 5 bytes. In the first vector these hold blue, red
 * and green of its pixels; in the second green, blue, red; in the third
 * red, green, blue. So each channel is one segment from each vector, taken
 * by two byte blends, and only the order of its pixels differs: green
 * starts at pixel 5 and red at pixel 10, which a byte rotation puts right.
 * Going back undoes each step in reverse.
 */
#ifndef RQ_SEP_SIMD_PIXEL_SHUFFLES_H
#define RQ_SEP_SIMD_PIXEL_SHUFFLES_H

static const signed char SegmentsOfBytes[16] = {0, 3,  6,  9, 12, 15, 2,  5,
                                                8, 11, 14, 1, 4,  7,  10, 13};
static const signed char BytesOfSegments[16] = {0, 11, 6,  1, 12, 7,  2,  13,
                                                8, 3,  14, 9, 4,  15, 10, 5};
static const signed char SecondSegment[16] = {0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0};
static const signed char ThirdSegment[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1};

/* first's first segment, second's second and third's third */
VEC_INLINE Vec Segments(Vec first, Vec second, Vec third) {
    return VecPickBytes(VecPickBytes(first, second, VecPattern(SecondSegment)), third,
                        VecPattern(ThirdSegment));
}

/* Recolours groups of 16 pixels; group g is held in pixels[3 g] to
 * pixels[3 g + 2]. */
VEC_INLINE void SepiaToneInterleaved(Vec *pixels, int groups) {
    Vec blue[MaxToneGroups], green[MaxToneGroups], red[MaxToneGroups];
    Vec toSegments = VecPattern(SegmentsOfBytes), fromSegments = VecPattern(BytesOfSegments);
    int g;

    for (g = 0; g < groups; ++g) {
        Vec first = VecShuffleBytes(pixels[3 * g], toSegments);
        Vec second = VecShuffleBytes(pixels[3 * g + 1], toSegments);
        Vec third = VecShuffleBytes(pixels[3 * g + 2], toSegments);

        blue[g] = Segments(first, second, third);
        green[g] = VecRotateBytes(Segments(second, third, first), 11);
        red[g] = VecRotateBytes(Segments(third, first, second), 6);
    }
    SepiaTone(blue, green, red, groups);
    for (g = 0; g < groups; ++g) {
        Vec greenFromPixel5 = VecRotateBytes(green[g], 5);
        Vec redFromPixel10 = VecRotateBytes(red[g], 10);

        pixels[3 * g] =
            VecShuffleBytes(Segments(blue[g], redFromPixel10, greenFromPixel5), fromSegments);
        pixels[3 * g + 1] =
            VecShuffleBytes(Segments(greenFromPixel5, blue[g], redFromPixel10), fromSegments);
        pixels[3 * g + 2] =
            VecShuffleBytes(Segments(redFromPixel10, greenFromPixel5, blue[g]), fromSegments);
    }
}

#endif
