/*
 * The routines that recolour a row, one per instruction set level, all
 * giving the bytes of SepiaRowPerPixel. A run uses the widest level the
 * processor has, or the one fixed at build time; tests pick each level in
 * turn.
 */
#ifndef RQ_SEP_SEPIA_ROW_KERNELS_H
#define RQ_SEP_SEPIA_ROW_KERNELS_H

#include "cpu_level.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Recolours width pixels in place, touching no byte past 3 * width. */
typedef void (*SepiaRowFn)(unsigned char *row, int32_t width);

/* The row routine of a level no wider than SepiaWidestLevel(); the per-pixel
 * one for a level whose kernel this build lacks. */
SepiaRowFn SepiaRowAt(SepiaLevel level);

#ifdef __cplusplus
}
#endif

#endif
