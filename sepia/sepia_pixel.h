#ifndef RQ_SEP_SEPIA_PIXEL_H
#define RQ_SEP_SEPIA_PIXEL_H

#ifdef __cplusplus
extern "C" {
#endif

enum { SepiaHue = 26 };

/* Recolours one blue, green, red pixel in place through the HSV round
 * trip. This is the definition of the filter; faster kernels must give
 * the same bytes. */
void SepiaPixel(unsigned char *pixel);

#ifdef __cplusplus
}
#endif

#endif
