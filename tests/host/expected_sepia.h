// What rq-sep's output must hold: the sepia of the input, pixel by pixel,
// from the filter's closed form.
#pragma once

#include "image_files.h"
#include "sepia_closed_form.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The sepia of each blue, green, red pixel of channels bytes; a fourth
// byte, alpha, is kept as it is.
inline std::vector<uint8_t> Sepia(std::vector<uint8_t> pixels, int channels) {
    const size_t step = static_cast<size_t>(channels);
    for (size_t i = 0; i + step <= pixels.size(); i += step) {
        const Bgr toned = ClosedFormSepia({pixels[i], pixels[i + 1], pixels[i + 2]});
        std::copy(toned.begin(), toned.end(), pixels.begin() + static_cast<ptrdiff_t>(i));
    }
    return pixels;
}

inline bool IsSepiaOf(const Decoded &out, const Decoded &in) {
    return out.width == in.width && out.height == in.height && out.channels == in.channels &&
           out.pixels == Sepia(in.pixels, in.channels);
}
