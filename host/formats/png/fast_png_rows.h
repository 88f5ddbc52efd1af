// PNG rows decoded without libpng, for the common kinds: the image data
// inflated with ISA-L and unfiltered here, then shaped as libpng's
// transforms shape them. It stops at anything unusual, so that libpng can
// judge the file instead.
#pragma once

#include "formats/png/idat_inflater.h"
#include "formats/png/inflated_strips.h"
#include "formats/png/png_row_kind.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

class FastPngRows {
public:
    FastPngRows(FILE *file, const PngRowKind &kind, uint32_t height, uint32_t idatLength,
                const uint8_t zlibHeader[2]);

    // The next row as libpng would give it, or false.
    bool ReadRow(uint8_t *out);
    // After the last row: true when the image data ends there as it should,
    // the header of the chunk after it in next.
    bool Finish(std::array<uint8_t, 8> *next) { return strips_.Finish() && inflater_.Finish(next); }

private:
    IdatInflater inflater_;
    PngRowKind kind_;
    uint32_t rowsLeft_;
    size_t filteredBytes_; // a row's, its filter type first
    InflatedStrips strips_;
    const uint8_t *strip_ = nullptr;
    size_t stripRowsLeft_ = 0;
    std::vector<uint8_t> previous_, current_;
};

// What libpng reads in place of the image data once the fast decoder has
// read it: an IDAT of an empty zlib stream, its CRC after it, so that
// png_read_end goes on to the chunks after the image as it always has.
constexpr uint32_t EmptyIdatLength = 8;
std::array<uint8_t, EmptyIdatLength + 4> EmptyIdatDataAndCrc();
