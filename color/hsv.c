/*
 * Byte-scaled HSV.
 *
 * Forward: three strict comparisons give a case code that names the largest
 * and smallest channel. In the falling sectors (codes 3, 6 and 5) the hue
 * offset is negative, so truncation toward zero pulls the hue up toward the
 * sector's upper edge: (101, 200, 50) gives 85 - 14 = 71, not 70. Ties land
 * on sector edges because the comparisons are strict.
 *
 * Back: the chroma k and every ramp are rounded up (+254 over 255, +42 over
 * 43, +41 over 42), so a non-zero saturation never loses its last step and
 * no result is ever clamped.
 */
#include "hsv.h"

void RgbToHsv(int32_t red, int32_t green, int32_t blue, int32_t *hueOut, int32_t *saturationOut,
              int32_t *valueOut) {
    int32_t code = (blue > green ? 4 : 0) + (red > blue ? 1 : 0) + (green > red ? 2 : 0);
    int32_t value, delta, hue;

    switch (code) {
    case 1:
        value = red;
        delta = red - blue;
        hue = 43 * (green - blue) / delta;
        break;
    case 3:
        value = green;
        delta = green - blue;
        hue = 85 + 42 * (blue - red) / delta;
        break;
    case 2:
        value = green;
        delta = green - red;
        hue = 85 + 43 * (blue - red) / delta;
        break;
    case 6:
        value = blue;
        delta = blue - red;
        hue = 170 + 42 * (red - green) / delta;
        break;
    case 4:
        value = blue;
        delta = blue - green;
        hue = 170 + 43 * (red - green) / delta;
        break;
    case 5:
        value = red;
        delta = red - green;
        hue = 255 + 42 * (green - blue) / delta;
        break;
    default: /* all three channels equal: a grey */
        *hueOut = 0;
        *saturationOut = 0;
        *valueOut = red;
        return;
    }
    *hueOut = hue;
    *saturationOut = 255 * delta / value;
    *valueOut = value;
}

void HsvToRgb(int32_t hue, int32_t saturation, int32_t value, int32_t *redOut, int32_t *greenOut,
              int32_t *blueOut) {
    int32_t k, m;

    if (saturation == 0) {
        *redOut = *greenOut = *blueOut = value;
        return;
    }
    k = (saturation * value + 254) / 255;
    m = value - k;
    if (hue <= 43) {
        *redOut = value;
        *greenOut = m + (k * hue + 42) / 43;
        *blueOut = m;
    } else if (hue < 85) {
        *redOut = m + ((85 - hue) * k + 41) / 42;
        *greenOut = value;
        *blueOut = m;
    } else if (hue <= 128) {
        *redOut = m;
        *greenOut = value;
        *blueOut = m + ((hue - 85) * k + 42) / 43;
    } else if (hue < 170) {
        *redOut = m;
        *greenOut = m + ((170 - hue) * k + 41) / 42;
        *blueOut = value;
    } else if (hue <= 213) {
        *redOut = m + ((hue - 170) * k + 42) / 43;
        *greenOut = m;
        *blueOut = value;
    } else {
        *redOut = value;
        *greenOut = m;
        *blueOut = m + ((255 - hue) * k + 41) / 42;
    }
}
