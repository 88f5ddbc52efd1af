// The colour of a row from one layout to the other: 3 bytes a pixel in the
// plug-in's row, 4 in a row with alpha, whose alpha stays untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void CopyColour(const uint8_t *from, size_t fromStep, uint8_t *to, size_t toStep,
                       int32_t width) {
    for (int32_t x = 0; x < width; ++x, from += fromStep, to += toStep)
        std::memcpy(to, from, 3);
}
