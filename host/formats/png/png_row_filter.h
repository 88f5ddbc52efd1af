// PNG's per-row filters, chosen row by row as libpng chooses them: each of
// the five is tried and the one whose bytes, taken as signed, sum smallest
// in magnitude is kept. That choice is what keeps photos' files small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends to out the filter type and the filtered bytes of row, given the
// row above (all zero for the first) and the bytes a pixel has.
void FilterPngRow(const uint8_t *row, const uint8_t *above, size_t bytes, size_t pixelBytes,
                  std::vector<uint8_t> *out);
