/*
 * Exact integer conversions between 8-bit RGB and byte-scaled HSV.
 *
 * All three HSV components are scaled to 0..255. The hue circle is cut into
 * six sectors with pure hues at red 0 (and 255), yellow 43, green 85,
 * cyan 128, blue 170 and magenta 213. Rising sectors span 43 steps and
 * falling ones 42, so the six add up to 255.
 *
 * Everything is 32-bit signed arithmetic with division truncating toward
 * zero; the rounding of every result depends on that, so the output of the
 * filter is fixed to the bit on every compiler and processor.
 */
#ifndef RQ_SEP_COLOR_HSV_H
#define RQ_SEP_COLOR_HSV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Channels in 0..255; writes hue, saturation and value in 0..255. */
void RgbToHsv(int32_t red, int32_t green, int32_t blue, int32_t *hueOut, int32_t *saturationOut,
              int32_t *valueOut);

/* Hue, saturation and value in 0..255; writes red, green and blue, each in
 * 0..value. Inputs are not range-tested: a hue below 0 falls into the first
 * sector and one above 255 into the last. */
void HsvToRgb(int32_t hue, int32_t saturation, int32_t value, int32_t *redOut, int32_t *greenOut,
              int32_t *blueOut);

#ifdef __cplusplus
}
#endif

#endif
