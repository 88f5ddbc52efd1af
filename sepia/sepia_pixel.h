#ifndef RQ_SEP_SEPIA_PIXEL_H
#define RQ_SEP_SEPIA_PIXEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SepiaHue = 26 };

/* Recolours one blue, green, red pixel in place through the HSV round
 * trip. This is the definition of the filter; faster kernels must give
 * the same bytes. */
void SepiaPixel(unsigned char *pixel);

/* Recolours width pixels (3 * width bytes) in place, one at a time,
 * touching no byte past them. */
void SepiaRowPerPixel(unsigned char *row, int32_t width);

#ifdef __cplusplus
}
#endif

#endif
