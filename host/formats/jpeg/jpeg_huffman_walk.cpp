#include "formats/jpeg/jpeg_huffman_walk.h"

uint64_t PeekBits(const UnstuffedData &data, uint64_t bit) {
    const uint8_t *at = data.bytes.data() + (bit >> 3);
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
        word = word << 8 | at[i];
    return word << (bit & 7);
}

namespace {

// The symbol whose code begins the top of window, its length in *length;
// -1 for a bad code, as libjpeg's longest search finds one.
int Decode(const HuffmanTable &table, uint64_t window, int *length) {
    const uint16_t fast = table.fast[window >> (64 - HuffmanTable::FastBits)];
    if (fast) {
        *length = fast >> 8;
        return fast & 0xFF;
    }
    int l = HuffmanTable::FastBits + 1;
    auto code = static_cast<int32_t>(window >> (64 - l));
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
    return bits < (1 << (s - 1)) ? bits - (1 << s) + 1 : bits;
}

} // namespace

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
    for (size_t p = 0, length = sizes[0]; p < count; ++length, code <<= 1) {
        while (p < count && sizes[p] == length)
            codes[p++] = code++;
        if (code >= (1u << length))
            return false;
    }
    size_t p = 0;
    for (int l = 1; l <= 16; ++l) {
        const auto i = static_cast<size_t>(l);
        if (table.bits[l]) {
            made->valueOffset[i] = static_cast<int32_t>(p) - static_cast<int32_t>(codes[p]);
            p += table.bits[l];
            made->maxCode[i] = static_cast<int32_t>(codes[p - 1]);
        } else {
            made->maxCode[i] = -1;
        }
    }
    made->maxCode[17] = 0xFFFFF;
    made->fast.fill(0);
    made->lengthOf.fill(0);
    for (size_t s = 0; s < count; ++s) {
        const uint8_t symbol = table.huffval[s];
        made->values[s] = symbol;
        made->codeOf[symbol] = static_cast<uint16_t>(codes[s]);
        made->lengthOf[symbol] = sizes[s];
        if (sizes[s] <= HuffmanTable::FastBits) {
            const int spare = HuffmanTable::FastBits - sizes[s];
            for (uint32_t low = 0; low < (1u << spare); ++low)
                made->fast[codes[s] << spare | low] = static_cast<uint16_t>(sizes[s] << 8 | symbol);
        }
    }
    return true;
}

McuWalk WalkMcu(const UnstuffedData &data, const McuLayout &layout, const McuStart &start,
                McuStart *end, BlockBits *blocks) {
    uint64_t bit = start.bit;
    std::array<int32_t, MaxScanComponents> dc = start.dc;
    for (int b = 0; b < layout.blocks; ++b) {
        const auto block = static_cast<size_t>(b);
        const uint64_t blockStart = bit;
        if (bit > data.bits)
            return McuWalk::PastEnd;
        uint64_t window = PeekBits(data, bit);
        int length = 0;
        const int s = Decode(*layout.dc[block], window, &length);
        if (s < 0) {
            end->bit = bit;
            return McuWalk::BadCode;
        }
        const int32_t difference = s ? Extended(window << length, s) : 0;
        bit += static_cast<uint64_t>(length + s);
        int32_t &prediction = dc[layout.component[block]];
        // wraps as two's complement would, not as undefined overflow would
        prediction = static_cast<int32_t>(static_cast<uint32_t>(prediction) +
                                          static_cast<uint32_t>(difference));
        if (blocks)
            blocks[b] = BlockBits{blockStart, bit, 0, difference};
        const HuffmanTable &ac = *layout.ac[block];
        for (int k = 1; k < DCTSIZE2; ++k) {
            if (bit > data.bits)
                return McuWalk::PastEnd;
            window = PeekBits(data, bit);
            const int rs = Decode(ac, window, &length);
            if (rs < 0) {
                end->bit = bit;
                return McuWalk::BadCode;
            }
            const int r = rs >> 4, size = rs & 15;
            bit += static_cast<uint64_t>(length + size);
            if (size) {
                k += r;
            } else {
                if (r != 15)
                    break;
                k += 15;
            }
        }
        if (blocks)
            blocks[b].end = bit;
    }
    if (bit > data.bits)
        return McuWalk::PastEnd;
    *end = McuStart{bit, dc};
    return McuWalk::Whole;
}
