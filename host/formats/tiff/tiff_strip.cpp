/*
 * Turns a strip's rows into byte differences in place, then compresses them in one libdeflate call
 * onto the end of the caller's vector.
 */
#include "formats/tiff/tiff_strip.h"

#include "formats/thread_compressor.h"

#include <libdeflate.h>

namespace {

// From the right, so that each byte is taken from its left neighbour
// before that one changes.
void DifferenceRow(uint8_t *row, size_t rowBytes, size_t samples) {
    // The first pixel stays as it is: with 3 samples, 10 20 30 13 18 30 becomes 10 20 30 3 254 0,
    // modulo 256.
    for (size_t i = rowBytes; i-- > samples;)
        row[i] = static_cast<uint8_t>(row[i] - row[i - samples]);
}

} // namespace

bool CompressTiffStrip(std::vector<uint8_t> &rows, size_t rowBytes, size_t samples, int level,
                       std::vector<uint8_t> *out) {
    for (size_t at = 0; at + rowBytes <= rows.size(); at += rowBytes)
        DifferenceRow(rows.data() + at, rowBytes, samples);
    libdeflate_compressor *compressor = ThreadCompressor(level);
    if (!compressor)
        return false;
    const size_t start = out->size();
    const size_t bound = libdeflate_zlib_compress_bound(compressor, rows.size());
    out->resize(start + bound);
    const size_t written =
        libdeflate_zlib_compress(compressor, rows.data(), rows.size(), out->data() + start, bound);
    // Cuts the unused part of the bound; on failure written is 0, so out returns to its old
    // length.
    out->resize(start + written);
    return written != 0;
}
