/*
 * Serves the source's rows from a block that is refilled only when its last row has been taken.
 * The next refill starts at that same row, so the source is read strictly in order.
 */
#include "run/module/fetch_block_reader.h"

#include "run/module/row_colour.h"

#include <cstring>

FetchBlockReader::FetchBlockReader(ImageSource &source, uint8_t *colour, int32_t blockRows)
    : source_(source), colour_(colour), blockRows_(blockRows),
      whole_(static_cast<size_t>(blockRows) * WholeBytes()) {}

void FetchBlockReader::ReadNextIfTaken() {
    if (taken_ != first_ + rows_ || failure_)
        return;
    first_ = taken_;
    rows_ = 0;
    const int32_t left = source_.Height() - first_;
    const size_t colourBytes = static_cast<size_t>(source_.Width()) * 3;
    for (int32_t i = 0; i < blockRows_ && i < left && !failure_; ++i) {
        uint8_t *colour = colour_ + static_cast<size_t>(i) * colourBytes;
        uint8_t *whole = whole_.data() + static_cast<size_t>(i) * WholeBytes();
        failure_ = source_.ReadRow(whole);
        if (WithAlpha())
            CopyColour(whole, 4, colour, 3, source_.Width());
        else
            std::memcpy(colour, whole, colourBytes);
        // A failed row is not counted: if the third row of a block starting at 8 fails, rows_
        // stays 2, rows 8 and 9 are still handed out, and the take of row 10 returns the failure.
        rows_ += failure_ ? 0 : 1;
    }
}

std::optional<Failure> FetchBlockReader::Take(uint8_t *whole) {
    ReadNextIfTaken();
    if (taken_ == first_ + rows_)
        return failure_;
    if (whole)
        std::memcpy(whole, whole_.data() + static_cast<size_t>(taken_ - first_) * WholeBytes(),
                    WholeBytes());
    ++taken_;
    return std::nullopt;
}
