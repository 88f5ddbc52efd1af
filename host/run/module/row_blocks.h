// How the memory shared with a module's process is laid out, so that the
// module's calls cost a message a block of rows rather than two a row:
// the length of the log, the log of its calls since the host last
// answered, a block of source rows the host read ahead, and a block for
// the rows it stores. The host sizes it and tells the child the rows of a
// block. Everything in it is written by code the module may have
// corrupted: the host copies each number out once and checks it before
// it counts on it.
#pragma once

#include <cstddef>
#include <cstdint>

enum LoggedCallKind : int32_t { LoggedFetch = 1, LoggedStore = 2 };

struct LoggedCall {
    int32_t kind, row, first, last; // row, first, last as the module passed them
};

struct RowBlocks {
    size_t rowBytes = 0;   // 3 bytes a pixel
    int32_t blockRows = 1; // in each block, at least 1

    // Room enough that a round trip is a small part of a block's work.
    static constexpr size_t AboutBytes = 256 * 1024;
    static constexpr size_t HeaderBytes = 64;

    // Blocks of about AboutBytes for rows of width pixels, none taller than
    // the image.
    static RowBlocks For(int32_t width, int32_t height) {
        RowBlocks blocks;
        blocks.rowBytes = static_cast<size_t>(width) * 3;
        const size_t perRow = 2 * blocks.rowBytes + 2 * sizeof(LoggedCall);
        const size_t fitting = AboutBytes / perRow;
        const size_t tallest = height > 1 ? static_cast<size_t>(height) : 1;
        blocks.blockRows = static_cast<int32_t>(fitting < 1         ? 1
                                                : fitting < tallest ? fitting
                                                                    : tallest);
        return blocks;
    }

    // A block's fetches and stores and the fetch past it.
    int32_t LogCalls() const { return 2 * blockRows + 1; }
    size_t LogLengthOffset() const { return 0; }
    size_t LogOffset() const { return HeaderBytes; }
    size_t FetchedOffset(int32_t index) const {
        return LogOffset() + static_cast<size_t>(LogCalls()) * sizeof(LoggedCall) +
               static_cast<size_t>(index) * rowBytes;
    }
    size_t StoredOffset(int32_t index) const {
        return FetchedOffset(blockRows) + static_cast<size_t>(index) * rowBytes;
    }
    size_t Bytes() const { return StoredOffset(blockRows); }
};
