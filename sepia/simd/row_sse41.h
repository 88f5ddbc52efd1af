#ifndef RQ_SEP_SIMD_ROW_SSE41_H
#define RQ_SEP_SIMD_ROW_SSE41_H

#include <stdint.h>

/* The sepia row with SSSE3 and SSE4.1: the bytes of SepiaRowPerPixel for any width,
 * no byte touched past 3 * width. Only for processors that have it. */
void SepiaRowSse41(unsigned char *row, int32_t width);

#endif
