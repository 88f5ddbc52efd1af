/*
 * The routines that recolour a row, one per instruction set level, all
 * giving the bytes of SepiaRowPerPixel. A run uses the widest level the
 * processor has; tests pick each level in turn.
 */
#ifndef RQ_SEP_SEPIA_ROW_KERNEL_H
#define RQ_SEP_SEPIA_ROW_KERNEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Recolours width pixels in place, touching no byte past 3 * width. */
typedef void (*SepiaRowFn)(unsigned char *row, int32_t width);

/* In order of width: each level's processors have the ones before. */
typedef enum SepiaLevel {
    SepiaLevelPerPixel,
    SepiaLevelSse2,
    SepiaLevelSse41,
    SepiaLevelAvx2,
} SepiaLevel;

/* The widest level this processor and its operating system run; the
 * per-pixel level on processors without vector kernels. */
SepiaLevel SepiaWidestLevel(void);

/* The row routine of a level no wider than SepiaWidestLevel(). */
SepiaRowFn SepiaRowAt(SepiaLevel level);

#ifdef __cplusplus
}
#endif

#endif
