#pragma once

#include <cstddef>
#include <cstdint>

// A row of pixels from the plug-in's blue, green, red (then alpha) into
// red, green, blue (then alpha), as PNG and TIFF store them.
inline void ToRgbOrder(const uint8_t *bgr, uint8_t *rgb, size_t bytes, size_t channels) {
    for (size_t i = 0; i < bytes; i += channels) {
        rgb[i] = bgr[i + 2];
        rgb[i + 1] = bgr[i + 1];
        rgb[i + 2] = bgr[i];
        if (channels == 4)
            rgb[i + 3] = bgr[i + 3];
    }
}
