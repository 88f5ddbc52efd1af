/*
 * Steps through Huffman-coded baseline data an MCU at a time, following bit positions and DC
 * predictions without storing coefficients. MakeHuffmanTable prepares the lookup tables from
 * libjpeg's form; WalkMcu then reads codes through Bits, a window on the unstuffed data that is
 * refilled as it runs short. The end of a whole walk can be the start of the next, so MCUs can be
 * chained.
 */
#include "formats/jpeg/jpeg_huffman_walk.h"

namespace {

// The symbol whose code begins the top of window, its length in *length;
// -1 for a bad code, as libjpeg's longest search finds one.
int Decode(const HuffmanTable &table, uint64_t window, int *length) {
    // An entry is the code's length above its symbol: 3 bits for symbol 5 give 0x305. As no length
    // is 0, an entry of 0 means that no code of up to FastBits bits fits.
    const uint16_t fast = table.fast[window >> (64 - HuffmanTable::FastBits)];
    if (fast) {
        *length = fast >> 8;
        return fast & 0xFF;
    }
    int l = HuffmanTable::FastBits + 1;
    auto code = static_cast<int32_t>(window >> (64 - l));
    // A prefix above the largest code of its length belongs to a longer code; a length without
    // codes holds -1, so it is passed over.
    while (code > table.maxCode[static_cast<size_t>(l)]) {
        if (++l > 16)
            return -1;
        code = static_cast<int32_t>(window >> (64 - l));
    }
    *length = l;
    return table
        .values[static_cast<size_t>(code + table.valueOffset[static_cast<size_t>(l)]) & 0xFF];
}

// The value of the s bits at the top of window, as JPEG extends them.
int32_t Extended(uint64_t window, int s) {
    const auto bits = static_cast<int32_t>(window >> (64 - s));
    // A leading 0 bit marks a negative value: of 3 bits, 101 is 5 and 010 is 2 - 8 + 1 = -5.
    return bits < (1 << (s - 1)) ? bits - (1 << s) + 1 : bits;
}

} // namespace

// False for more than 256 codes or a length with too many; made is untouched then, as both checks
// come before the first write to it. codeOf means something only for symbols whose lengthOf is not
// 0.
bool MakeHuffmanTable(const JHUFF_TBL &table, HuffmanTable *made) {
    std::array<uint8_t, 257> sizes{};
    std::array<uint32_t, 257> codes{};
    size_t count = 0;
    for (int l = 1; l <= 16; ++l)
        for (int i = 0; i < table.bits[l]; ++i) {
            if (count >= 256)
                return false;
            sizes[count++] = static_cast<uint8_t>(l);
        }
    uint32_t code = 0;
    // Codes of one length count up, and the next length goes on from there with a 0 bit appended:
    // lengths 2, 2, 3 give 00, 01, 100.
    for (size_t p = 0, length = sizes[0]; p < count; ++length, code <<= 1) {
        while (p < count && sizes[p] == length)
            codes[p++] = code++;
        // code is one past the last given out, so a code of all ones is refused too: two codes of
        // 1 bit leave it at 2.
        if (code >= (1u << length))
            return false;
    }
    size_t p = 0;
    for (int l = 1; l <= 16; ++l) {
        const auto i = static_cast<size_t>(l);
        if (table.bits[l]) {
            // Added to a code, this gives its index in values: with lengths 2, 2, 3 the first code
            // of 3 bits is 4 at index 2, so the offset is -2.
            made->valueOffset[i] = static_cast<int32_t>(p) - static_cast<int32_t>(codes[p]);
            p += table.bits[l];
            made->maxCode[i] = static_cast<int32_t>(codes[p - 1]);
        } else {
            made->maxCode[i] = -1;
        }
    }
    made->maxCode[17] = 0xFFFFF;
    made->fast.fill(0);
    made->skip.fill(0);
    made->lengthOf.fill(0);
    for (size_t s = 0; s < count; ++s) {
        const uint8_t symbol = table.huffval[s];
        made->values[s] = symbol;
        made->codeOf[symbol] = static_cast<uint16_t>(codes[s]);
        made->lengthOf[symbol] = sizes[s];
        if (sizes[s] <= HuffmanTable::FastBits) {
            const int spare = HuffmanTable::FastBits - sizes[s];
            const int r = symbol >> 4, size = symbol & 15;
            // as libjpeg steps: past r zeros and the value, or 16 zeros
            const int step = size ? r + 1 : r == 15 ? 16 : 0;
            // A short code fills each entry that begins with it, whatever bits follow: 2 spare
            // bits make 4 entries.
            for (uint32_t low = 0; low < (1u << spare); ++low) {
                made->fast[codes[s] << spare | low] = static_cast<uint16_t>(sizes[s] << 8 | symbol);
                // Symbol 0x21 with a code of 4 bits gives step 3 and 5 bits, 0x305. End of block
                // has step 0, but its entry is not 0, since its code has bits to skip.
                made->skip[codes[s] << spare | low] =
                    static_cast<uint16_t>(step << 8 | (sizes[s] + size));
            }
        }
    }
    return true;
}

namespace {

// The bits of data from a position on, at least MinBits of them at hand.
class Bits {
public:
    static constexpr int MinBits = 57;
    Bits(const UnstuffedData &data, uint64_t bit)
        : data_(data), bit_(bit), window_(PeekBits(data, bit)) {}
    uint64_t Bit() const { return bit_; }
    uint64_t Window() const { return window_; }
    void Skip(int count) {
        window_ <<= count;
        held_ -= count;
        bit_ += static_cast<uint64_t>(count);
    }
    // false past the end of the data, where nothing more may be read
    bool Hold(int count) {
        // A code and value of 31 bits leave 26 of 57, too few for another 31, so the window is
        // then read afresh.
        if (held_ >= count)
            return true;
        if (bit_ > data_.bits)
            return false;
        window_ = PeekBits(data_, bit_);
        held_ = MinBits;
        return true;
    }

private:
    const UnstuffedData &data_;
    uint64_t bit_;
    uint64_t window_;
    int held_ = MinBits;
};

// A code and the value after it: at most 16 and 15 bits.
constexpr int CodeAndValue = 31;

} // namespace

// end is set in full only for Whole; BadCode sets just its bit, to where the bad code begins, and
// PastEnd leaves it alone. The predictions are worked on in a copy, so start and end may be one
// object. blocks may be null, and after a failure may be partly filled.
McuWalk WalkMcu(const UnstuffedData &data, const McuLayout &layout, const McuStart &start,
                McuStart *end, BlockBits *blocks) {
    if (start.bit > data.bits)
        return McuWalk::PastEnd;
    Bits bits(data, start.bit);
    std::array<int32_t, MaxScanComponents> dc = start.dc;
    for (int b = 0; b < layout.blocks; ++b) {
        const auto block = static_cast<size_t>(b);
        const uint64_t blockStart = bits.Bit();
        if (!bits.Hold(CodeAndValue))
            return McuWalk::PastEnd;
        int length = 0;
        const int s = Decode(*layout.dc[block], bits.Window(), &length);
        if (s < 0) {
            end->bit = bits.Bit();
            return McuWalk::BadCode;
        }
        // With s at 0 no value bits follow, and Extended would shift by 64, which is undefined.
        const int32_t difference = s ? Extended(bits.Window() << length, s) : 0;
        bits.Skip(length + s);
        int32_t &prediction = dc[layout.component[block]];
        // wraps as two's complement would, not as undefined overflow would
        prediction = static_cast<int32_t>(static_cast<uint32_t>(prediction) +
                                          static_cast<uint32_t>(difference));
        // The block's end stays 0 until its AC codes have been passed.
        if (blocks)
            blocks[b] = BlockBits{blockStart, bits.Bit(), 0, difference};
        const HuffmanTable &ac = *layout.ac[block];
        for (int k = 1; k < DCTSIZE2;) {
            if (!bits.Hold(CodeAndValue))
                return McuWalk::PastEnd;
            // One lookup passes a code and its value together; where it finds 0, Decode searches
            // the longer codes.
            const uint16_t skip = ac.skip[bits.Window() >> (64 - HuffmanTable::FastBits)];
            int step = skip >> 8;
            if (skip) {
                bits.Skip(skip & 0xFF);
            } else {
                const int rs = Decode(ac, bits.Window(), &length);
                if (rs < 0) {
                    end->bit = bits.Bit();
                    return McuWalk::BadCode;
                }
                const int r = rs >> 4, size = rs & 15;
                bits.Skip(length + size);
                step = size ? r + 1 : r == 15 ? 16 : 0;
            }
            if (!step)
                break;
            // A run can carry k beyond the block, as from 63 to 79, which just ends the loop.
            k += step;
        }
        if (blocks)
            blocks[b].end = bits.Bit();
    }
    // a code that ran past the end leaves the walk past it
    if (bits.Bit() > data.bits)
        return McuWalk::PastEnd;
    *end = McuStart{bits.Bit(), dc};
    return McuWalk::Whole;
}
