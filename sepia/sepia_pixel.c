/*
 * The sepia mapping: hue forced to 26 (between red and yellow), saturation
 * halved and lifted by 127 so that even greys take on the tone, value kept.
 */
#include "sepia_pixel.h"

#include "hsv.h"

void SepiaPixel(unsigned char *pixel) {
    int32_t hue, saturation, value, red, green, blue;

    RgbToHsv(pixel[2], pixel[1], pixel[0], &hue, &saturation, &value);
    HsvToRgb(SepiaHue, saturation / 2 + 127, value, &red, &green, &blue);
    pixel[0] = (unsigned char)blue;
    pixel[1] = (unsigned char)green;
    pixel[2] = (unsigned char)red;
}
