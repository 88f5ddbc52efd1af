// The kinds of PNG image whose rows the fast decoder turns into what
// libpng's transforms make of them: for palette images the indices a byte
// each, otherwise blue, green, red and, with alpha or tRNS, alpha, 8 bits
// a channel.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <optional>

struct PngRowKind {
    int colorType = 0, bitDepth = 8;
    uint32_t width = 0;
    bool keyed = false;          // a tRNS colour becomes transparent
    uint16_t key[3] = {0, 0, 0}; // grey, or red, green, blue

    size_t Samples() const;
    size_t PixelBytes() const { return (Samples() * static_cast<size_t>(bitDepth) + 7) / 8; }
    size_t RowBytes() const {
        return (static_cast<size_t>(width) * Samples() * static_cast<size_t>(bitDepth) + 7) / 8;
    }
};

// The kind of the image libpng has read the header of, or nothing when
// it is one left to libpng: interlaced, or where its transforms are not
// plain to match (low-bit grey with tRNS, tRNS out of the sample range).
std::optional<PngRowKind> FastPngRowKind(png_const_structrp png, png_inforp info);

// Writes out, libpng's row, from the unfiltered row raw.
void TransformPngRow(const PngRowKind &kind, const uint8_t *raw, uint8_t *out);
