/*
 * Turns one row of stored TIFF samples into 8-bit blue, green, red and optional alpha. Plain 8-bit
 * rows take a short path that only reorders bytes; palettes, associated alpha and 16-bit samples
 * go through a general loop, compiled once for each depth. The source and the target must not
 * overlap, as the colour order is reversed on the way.
 */
#include "formats/tiff/tiff_samples.h"

#include <algorithm>
#include <cstring>

namespace {

// Divides by alpha, rounded to nearest: at 8 bits, 64 under alpha 128 gives (64 * 255 + 64) / 128
// = 128. A colour greater than its alpha, which damaged data can hold, is capped at Max, and alpha
// 0 gives black instead of a division by zero.
template <uint32_t Max> uint32_t Unpremultiplied(uint32_t value, uint32_t alpha) {
    if (alpha == 0)
        return 0;
    return std::min<uint32_t>(Max,
                              static_cast<uint32_t>((uint64_t{value} * Max + alpha / 2) / alpha));
}

// Rounds where taking the high byte would cut off: 255 of 65535 becomes 1, not 0.
template <uint32_t Max> uint8_t ToEightBits(uint32_t value) {
    if constexpr (Max == 255)
        return static_cast<uint8_t>(value);
    else
        return static_cast<uint8_t>((value * 255 + 32767) / 65535);
}

// libtiff's own reading of a colour map: 8-bit maps as they are, 16-bit
// ones by their high byte.
uint8_t PaletteEntry(const TiffSampleLayout &layout, int channel, uint32_t index) {
    const uint16_t entry = layout.palette[channel][index];
    return static_cast<uint8_t>(layout.paletteOf8Bits ? entry : entry >> 8);
}

template <typename Sample, uint32_t Max>
void Convert(const TiffSampleLayout &layout, const uint8_t *from, size_t width, uint8_t *to) {
    const size_t samples = static_cast<size_t>(layout.colours + (layout.alpha ? 1 : 0));
    const size_t channels = layout.alpha ? 4 : 3;
    Sample pixel[4];
    for (size_t x = 0; x < width; ++x, from += samples * sizeof(Sample), to += channels) {
        // Copied out because the row is a plain byte pointer, which need not be aligned for 16-bit
        // samples.
        std::memcpy(pixel, from, samples * sizeof(Sample));
        if (layout.palette[0]) {
            for (int c = 0; c < 3; ++c)
                to[2 - c] = PaletteEntry(layout, c, pixel[0]);
            continue;
        }
        // Alpha is the last sample, after one colour or three; without it the pixel counts as
        // opaque.
        const uint32_t alpha = layout.alpha ? pixel[samples - 1] : Max;
        for (int c = 0; c < 3; ++c) {
            const uint32_t value = pixel[layout.colours == 1 ? 0 : c];
            to[2 - c] =
                ToEightBits<Max>(layout.associated ? Unpremultiplied<Max>(value, alpha) : value);
        }
        if (layout.alpha)
            to[3] = ToEightBits<Max>(alpha);
    }
}

// 8-bit colour or grey with nothing to undo, which is what most files
// hold: the pixel's size fixed, so that each is a few byte moves rather
// than a copy of a length known only at run time.
template <size_t Samples, bool Alpha>
void MoveEightBits(const uint8_t *from, size_t width, uint8_t *to) {
    constexpr size_t Channels = Alpha ? 4 : 3;
    for (size_t x = 0; x < width; ++x, from += Samples, to += Channels) {
        const bool grey = Samples - (Alpha ? 1 : 0) == 1;
        to[0] = from[grey ? 0 : 2];
        to[1] = from[grey ? 0 : 1];
        to[2] = from[0];
        if constexpr (Alpha)
            to[3] = from[Samples - 1];
    }
}

bool MovesEightBits(const TiffSampleLayout &layout, const uint8_t *from, size_t width,
                    uint8_t *to) {
    // On false nothing has been written, and the caller goes on to the general loop.
    if (layout.bits != 8 || layout.palette[0] || layout.associated)
        return false;
    if (layout.colours == 3)
        layout.alpha ? MoveEightBits<4, true>(from, width, to)
                     : MoveEightBits<3, false>(from, width, to);
    else
        layout.alpha ? MoveEightBits<2, true>(from, width, to)
                     : MoveEightBits<1, false>(from, width, to);
    return true;
}

} // namespace

void ConvertTiffSamples(const TiffSampleLayout &layout, const uint8_t *from, size_t width,
                        uint8_t *to) {
    if (MovesEightBits(layout, from, width, to))
        return;
    if (layout.bits == 16)
        Convert<uint16_t, 65535>(layout, from, width, to);
    else
        Convert<uint8_t, 255>(layout, from, width, to);
}
