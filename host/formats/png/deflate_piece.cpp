#include "formats/png/deflate_piece.h"

#include <libdeflate.h>
#include <zlib.h>

#include <optional>

namespace {

struct FinalBlock {
    size_t startBit, endBit; // counted from the data's first bit
};

// Where the final block lies in raw deflate data, found by inflating it
// with zlib, which can stop between blocks and say where it stands.
std::optional<FinalBlock> FindFinalBlock(const uint8_t *data, size_t size) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return std::nullopt;
    std::vector<uint8_t> window(size_t{1} << 16); // zlib keeps its own history
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = static_cast<uInt>(size);
    auto bitReached = [&] {
        return (size - stream.avail_in) * 8 - static_cast<size_t>(stream.data_type & 7);
    };
    FinalBlock block{0, 0};
    bool ended = false;
    int result;
    do {
        stream.next_out = window.data();
        stream.avail_out = static_cast<uInt>(window.size());
        result = inflate(&stream, Z_BLOCK);
        // between blocks, zlib says whether the one just ended was final
        const bool betweenBlocks = stream.data_type & 128, finalEnded = stream.data_type & 64;
        if (result == Z_OK && betweenBlocks && finalEnded) {
            block.endBit = bitReached();
            ended = true;
        } else if (result == Z_OK && betweenBlocks) {
            block.startBit = bitReached();
        }
    } while (result == Z_OK);
    inflateEnd(&stream);
    // the final block must end in the data's last byte: nothing may follow
    if (result != Z_STREAM_END || !ended || block.endBit + 8 <= size * 8)
        return std::nullopt;
    return block;
}

} // namespace

bool DeflatePiece(libdeflate_compressor *compressor, const uint8_t *data, size_t size,
                  bool lastOfStream, std::vector<uint8_t> *out) {
    const size_t start = out->size();
    const size_t bound = libdeflate_deflate_compress_bound(compressor, size);
    out->resize(start + bound);
    const size_t written =
        libdeflate_deflate_compress(compressor, data, size, out->data() + start, bound);
    out->resize(start + written);
    if (written == 0)
        return false;
    if (lastOfStream)
        return true;
    const std::optional<FinalBlock> block = FindFinalBlock(out->data() + start, written);
    if (!block)
        return false;
    uint8_t *piece = out->data() + start;
    piece[block->startBit / 8] &= static_cast<uint8_t>(~(1u << (block->startBit % 8)));
    // The stored block's header is three 0 bits, as is the padding after
    // the block once cleared; where the padding is too short for them, they
    // spill into one more byte. Its lengths, 0 and its complement, follow.
    const size_t usedBits = block->endBit % 8;
    if (usedBits)
        piece[written - 1] &= static_cast<uint8_t>((1u << usedBits) - 1);
    if (usedBits == 0 || usedBits > 5)
        out->push_back(0);
    out->insert(out->end(), {0x00, 0x00, 0xff, 0xff});
    return true;
}
