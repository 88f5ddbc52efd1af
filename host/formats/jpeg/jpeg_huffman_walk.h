// A walk over baseline Huffman-coded JPEG data that decodes no pixels:
// only where each block and MCU begins and what the DC predictions are,
// exactly as libjpeg reads them, so that the data can be cut between any
// two MCUs and each piece decoded on its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

// One Huffman table, for decoding and for writing a DC difference anew.
struct HuffmanTable {
    static constexpr int FastBits = 10;
    // by the next FastBits bits: the code's length << 8 | its symbol, or 0
    // where the code is longer
    std::array<uint16_t, 1 << FastBits> fast{};
    // for an AC table, by the same bits: the bits of the code and of the
    // value after it, and by how much it moves on in the block (0 for the
    // end of the block) << 8; or 0 where the code is longer
    std::array<uint16_t, 1 << FastBits> skip{};
    std::array<int32_t, 18> maxCode{}; // the largest code of each length, -1 for none
    std::array<int32_t, 17> valueOffset{};
    std::array<uint8_t, 256> values{};
    std::array<uint16_t, 256> codeOf{};  // by symbol
    std::array<uint8_t, 256> lengthOf{}; // by symbol, 0 where it has no code
};

// libjpeg's own table, which it has checked; false where it is not whole.
bool MakeHuffmanTable(const JHUFF_TBL &table, HuffmanTable *made);

constexpr int MaxScanComponents = 3;

// What an MCU holds, in the order of its blocks.
struct McuLayout {
    int blocks = 0;
    std::array<uint8_t, D_MAX_BLOCKS_IN_MCU> component{}; // of the scan
    std::array<const HuffmanTable *, D_MAX_BLOCKS_IN_MCU> dc{}, ac{};
};

// Where one MCU begins and the DC predictions it starts from.
struct McuStart {
    uint64_t bit; // into the data with its stuffed bytes taken out
    std::array<int32_t, MaxScanComponents> dc;
};

// Entropy-coded data with the zero bytes that follow each 0xFF taken out,
// and Padding zero bytes after it so that reading may run a little past.
struct UnstuffedData {
    static constexpr size_t Padding = 16;
    std::vector<uint8_t> bytes;
    uint64_t bits = 0; // of data, without the padding
};

// The 64 bits of data from bit on, the first in the top bit; bit at most
// data.bits.
inline uint64_t PeekBits(const UnstuffedData &data, uint64_t bit) {
    uint64_t word;
    std::memcpy(&word, data.bytes.data() + (bit >> 3), sizeof word);
    return __builtin_bswap64(word) << (bit & 7);
}

// Where a block's DC difference and its AC codes lie.
struct BlockBits {
    uint64_t start, acStart, end;
    int32_t dcDifference;
};

// A bad code is where libjpeg warns of corrupt data; past the end, where
// it warns that the data ends early.
enum class McuWalk { Whole, BadCode, PastEnd };

// Walks one MCU from start.bit, leaving where it ends in *end, or for a bad
// code where that code begins in end->bit; blocks, if given, has room for
// layout.blocks.
McuWalk WalkMcu(const UnstuffedData &data, const McuLayout &layout, const McuStart &start,
                McuStart *end, BlockBits *blocks = nullptr);
