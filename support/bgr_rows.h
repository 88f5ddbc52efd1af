/* A host's red, green, blue (and alpha) pixels in memory order, turned into
 * the module's blue, green, red row and back, at part strength. Inline, so
 * that each host's fixed pixel size unrolls. C, for the GIMP and frei0r
 * plug-ins alike. */
#ifndef RQ_SEP_BGR_ROWS_H
#define RQ_SEP_BGR_ROWS_H

#include "partial_tone.h"

#include <stddef.h>
#include <stdint.h>

/* width pixels of channels bytes (3, or 4 with alpha) into bgr. */
static inline void PixelsToBgr(const unsigned char *pixels, int channels, int32_t width,
                               unsigned char *bgr) {
    int32_t x;
    for (x = 0; x < width; ++x, pixels += channels) {
        bgr[3 * x] = pixels[2];
        bgr[3 * x + 1] = pixels[1];
        bgr[3 * x + 2] = pixels[0];
    }
}

/* The toned bgr row weighed at percent against original into pixels; a
 * fourth channel is taken from original. pixels may be original itself:
 * each pixel is read before it is written. */
static inline void BgrToPixels(const unsigned char *bgr, const unsigned char *original,
                               int channels, int32_t width, int percent, unsigned char *pixels) {
    int32_t x;
    for (x = 0; x < width; ++x, original += channels, pixels += channels) {
        const unsigned char red = original[0], green = original[1], blue = original[2];
        if (channels == 4)
            pixels[3] = original[3];
        pixels[0] = PartialTone(red, bgr[3 * x + 2], percent);
        pixels[1] = PartialTone(green, bgr[3 * x + 1], percent);
        pixels[2] = PartialTone(blue, bgr[3 * x], percent);
    }
}

#endif
