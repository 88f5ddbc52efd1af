// The filter's result written from its closed form, independently of the
// HSV routines: only the largest channel V and the smallest N matter.
#pragma once

#include <algorithm>
#include <array>

using Bgr = std::array<unsigned char, 3>;

inline Bgr ClosedFormSepia(Bgr in) {
    int v = std::max({in[0], in[1], in[2]});
    int n = std::min({in[0], in[1], in[2]});
    int s = v == 0 ? 0 : 255 * (v - n) / v;
    int k = ((s / 2 + 127) * v + 254) / 255;
    int blue = v - k;
    int green = blue + (26 * k + 42) / 43;
    return {static_cast<unsigned char>(blue), static_cast<unsigned char>(green),
            static_cast<unsigned char>(v)};
}

// Every 24-bit colour once: pixel i of a 4096 x 4096 image is colour i.
inline Bgr ColourNumber(unsigned i) {
    return {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8),
            static_cast<unsigned char>(i >> 16)};
}
