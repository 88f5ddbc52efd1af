/*
 * The sepia row on x86 vector units. Each gives the same bytes as
 * SepiaRowPerPixel for any width, touches no byte past 3 * width, and runs
 * only on a processor that has its instructions.
 */
#ifndef RQ_SEP_SIMD_SIMD_ROWS_H
#define RQ_SEP_SIMD_SIMD_ROWS_H

#include <stdint.h>

void SepiaRowSse2(unsigned char *row, int32_t width);
void SepiaRowSse41(unsigned char *row, int32_t width);
void SepiaRowAvx2(unsigned char *row, int32_t width);

#endif
