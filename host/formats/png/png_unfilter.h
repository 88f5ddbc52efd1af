// Undoes PNG's row filters as the decoder reads, the byte-wise arithmetic
// of libpng's own reader.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes row, size bytes, from the filtered bytes under filter type
// filter, previous being the row above (zeros above the first). bpp: bytes
// a pixel, at least 1. Each of the three buffers has UnfilterSpareBytes
// past size that may be read, and in row written. False for a filter type
// that PNG does not have.
constexpr size_t UnfilterSpareBytes = 8;
bool UnfilterRow(uint8_t filter, const uint8_t *filtered, const uint8_t *previous, uint8_t *row,
                 size_t size, size_t bpp);
