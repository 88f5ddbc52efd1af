// The source's rows read ahead in order, a block at a time, for memory a
// module's process serves its fetches from: each row read here, out of the
// module's reach, and only its colour, 3 bytes a pixel, copied there, so
// that no decoder, nor the rows kept to blend at part strength, reads back
// what the module may have written over. A failure of the source waits for
// the fetch of the row it failed at, so that a module meets it where it
// would have met it with every row read when fetched.
#pragma once

#include "formats/image_source.h"
#include "values/host_error.h"

#include <cstdint>
#include <optional>
#include <vector>

class FetchBlockReader {
public:
    // Blocks of blockRows rows at colour; throws std::bad_alloc when the
    // rows read here cannot be had.
    FetchBlockReader(ImageSource &source, uint8_t *colour, int32_t blockRows);

    // The rows in the block: from First(), Rows() of them.
    int32_t First() const { return first_; }
    int32_t Rows() const { return rows_; }

    // Reads the next block once every row of this one has been taken.
    void ReadNextIfTaken();
    // The next row, for a fetch already checked, reading the next block
    // when this one is all taken: its whole row copied to whole unless
    // null, or the source's failure.
    std::optional<Failure> Take(uint8_t *whole);

private:
    bool WithAlpha() const { return source_.Channels() == 4; }
    size_t WholeBytes() const {
        return static_cast<size_t>(source_.Width()) * static_cast<size_t>(source_.Channels());
    }

    ImageSource &source_;
    uint8_t *colour_;
    const int32_t blockRows_;
    std::vector<uint8_t> whole_; // the block's rows as read, alpha and all
    int32_t first_ = 0, rows_ = 0, taken_ = 0;
    std::optional<Failure> failure_; // the source's, at row first_ + rows_
};
