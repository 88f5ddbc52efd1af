#ifndef RQ_SEP_SEPIA_ROW_PER_PIXEL_H
#define RQ_SEP_SEPIA_ROW_PER_PIXEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Recolours width pixels (3 * width bytes) in place, one at a time,
 * touching no byte past them: the row the vector kernels must match. */
void SepiaRowPerPixel(unsigned char *row, int32_t width);

#ifdef __cplusplus
}
#endif

#endif
