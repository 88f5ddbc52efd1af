/*
 * The row loop every kernel shares. Include it after defining
 * PixelsPerGroup and SepiaGroups(pixels, groups), which recolours that
 * many groups of PixelsPerGroup pixels from pixels on.
 */
#ifndef RQ_SEP_SIMD_ROW_LOOP_H
#define RQ_SEP_SIMD_ROW_LOOP_H

#include "../row_kernel.h"

/* As many groups at a time as fit the registers while they last, then one
 * at a time; the last pixels, too few for a group, go to rest. */
static void SepiaRowInGroups(unsigned char *row, int32_t width, SepiaRowFn rest) {
    int32_t x;

    for (x = 0; x + PixelsPerGroup * MaxToneGroups <= width; x += PixelsPerGroup * MaxToneGroups)
        SepiaGroups(row + 3 * x, MaxToneGroups);
    for (; x + PixelsPerGroup <= width; x += PixelsPerGroup)
        SepiaGroups(row + 3 * x, 1);
    rest(row + 3 * x, width - x);
}

#endif
