/*
 * Walks the row through SepiaPixel; a width of zero touches nothing.
 */
#include "row_per_pixel.h"

#include "sepia_pixel.h"

void SepiaRowPerPixel(unsigned char *row, int32_t width) {
    int32_t x;

    for (x = 0; x < width; ++x)
        SepiaPixel(row + 3 * x);
}
