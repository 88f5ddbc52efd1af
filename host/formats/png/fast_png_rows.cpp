/*
 * Gives out an image's rows one call at a time from strips inflated elsewhere. ReadRow takes a new
 * strip once the current one is used up, undoes the row's filter against the row before, and
 * shapes the result into the caller's buffer. Rows must be read in order, since each needs its
 * predecessor.
 */
#include "formats/png/fast_png_rows.h"

#include "formats/png/png_unfilter.h"

#include <zlib.h>

#include <algorithm>

namespace {

// Rows are inflated a strip at a time, which ISA-L does fastest in large
// pieces, but at least one row.
constexpr size_t StripBytes = 1u << 20;

} // namespace

// strips_ may start inflating while it is constructed, so inflater_ and filteredBytes_ must be
// declared before it. Rows of 3000 filtered bytes make strips of 1048576 / 3000 = 349 rows.
FastPngRows::FastPngRows(FILE *file, const PngRowKind &kind, uint32_t height, uint32_t idatLength,
                         const uint8_t zlibHeader[2])
    : inflater_(file, idatLength, zlibHeader), kind_(kind), rowsLeft_(height),
      filteredBytes_(kind.RowBytes() + 1),
      strips_(inflater_, filteredBytes_, height, std::max<size_t>(1, StripBytes / filteredBytes_),
              UnfilterSpareBytes),
      previous_(kind.RowBytes() + UnfilterSpareBytes),
      current_(kind.RowBytes() + UnfilterSpareBytes) {}

bool FastPngRows::ReadRow(uint8_t *out) {
    if (rowsLeft_ == 0)
        return false;
    if (stripRowsLeft_ == 0 && !(strip_ = strips_.Next(&stripRowsLeft_)))
        return false;
    if (!UnfilterRow(strip_[0], strip_ + 1, previous_.data(), current_.data(), kind_.RowBytes(),
                     kind_.PixelBytes()))
        return false;
    strip_ += filteredBytes_;
    --stripRowsLeft_;
    --rowsLeft_;
    TransformPngRow(kind_, current_.data(), out);
    // Keeps the row as it was before the transforms, which the next row's filter refers to; the
    // first row meets zeros here.
    previous_.swap(current_);
    return true;
}

std::array<uint8_t, EmptyIdatLength + 4> EmptyIdatDataAndCrc() {
    std::array<uint8_t, EmptyIdatLength + 4> bytes = {0x78, 0x9C, 0x03, 0x00,
                                                      0x00, 0x00, 0x00, 0x01};
    // The CRC covers the chunk's type and data, not its length.
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>("IDAT"), 4);
    crc = crc32(crc, bytes.data(), EmptyIdatLength);
    for (int i = 0; i < 4; ++i)
        bytes[EmptyIdatLength + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return bytes;
}
