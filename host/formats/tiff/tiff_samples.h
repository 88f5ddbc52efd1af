// A TIFF's stored samples as the plug-in's 8-bit pixels: grey, RGB or
// palette indices, 8 or 16 bits, alpha associated or not. 16-bit values
// are reduced as PNG's are, rounded, after associated alpha is undone at
// full depth, so that the same picture in either format reads the same.
#pragma once

#include <cstddef>
#include <cstdint>

struct TiffSampleLayout {
    int bits = 8;            // 8 or 16
    int colours = 3;         // 1: grey or a palette index; 3: red, green, blue
    bool alpha = false;      // a sample after the colours
    bool associated = false; // colours premultiplied by it
    const uint16_t *palette[3] = {nullptr, nullptr, nullptr}; // red, green, blue maps
    bool paletteOf8Bits = false; // maps written with 8-bit values, as some writers do

    size_t PixelBytes() const {
        return static_cast<size_t>(colours + (alpha ? 1 : 0)) * static_cast<size_t>(bits / 8);
    }
};

// From width pixels of stored samples (16-bit ones in native order, as
// libtiff hands them out) to blue, green, red and, with alpha, alpha.
void ConvertTiffSamples(const TiffSampleLayout &layout, const uint8_t *from, size_t width,
                        uint8_t *to);
