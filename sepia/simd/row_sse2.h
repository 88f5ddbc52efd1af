#ifndef RQ_SEP_SIMD_ROW_SSE2_H
#define RQ_SEP_SIMD_ROW_SSE2_H

#include <stdint.h>

/* The sepia row with SSE2: the bytes of SepiaRowPerPixel for any width,
 * no byte touched past 3 * width. Only for processors that have it. */
void SepiaRowSse2(unsigned char *row, int32_t width);

#endif
