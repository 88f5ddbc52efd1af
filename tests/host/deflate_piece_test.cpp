// Pieces of raw deflate data compressed one by one must join into one
// stream that zlib inflates to the pieces' bytes in order, whatever way
// each piece's final block ends: stored or compressed, with the padding
// after it long enough for the empty stored block's header or not.
#include "formats/png/deflate_piece.h"
#include "image_files.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <memory>
#include <string>

namespace {

std::vector<uint8_t> Inflated(const std::vector<uint8_t> &stream, size_t expected) {
    std::vector<uint8_t> out(expected + 1);
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<Bytef *>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Noise in which stretches of every length a match can have recur at
// distances near and far, so that every length and distance code is used.
std::vector<uint8_t> Recurring(size_t size) {
    std::vector<uint8_t> data = VariedBytes(size, 9);
    unsigned seed = 11;
    for (size_t at = 40000, length = 3; at + 258 < size; at += length + 7) {
        seed = seed * 1664525u + 1013904223u;
        const size_t distance = 1 + (seed >> 8) % (at < 32768 ? at : 32768);
        for (size_t i = 0; i < length; ++i)
            data[at + i] = data[at + i - distance];
        length = length == 258 ? 3 : length + 1;
    }
    return data;
}

// Pieces of sizes 0 to 99, so that their final blocks end at every bit of
// a byte: text that compresses, noise that libdeflate stores, and a run;
// then larger ones.
std::vector<std::vector<uint8_t>> Pieces() {
    std::vector<std::vector<uint8_t>> pieces;
    const std::string text = "sepia tones a photograph in warm browns; ";
    for (size_t size = 0; size < 100; ++size) {
        std::vector<uint8_t> piece(size);
        if (size % 3 == 0)
            for (size_t i = 0; i < size; ++i)
                piece[i] = static_cast<uint8_t>(text[(i * size) % text.size()]);
        else if (size % 3 == 1)
            piece = VariedBytes(size, static_cast<unsigned>(size));
        pieces.push_back(piece);
    }
    pieces.push_back(VariedBytes(300000, 5)); // more than one block
    pieces.push_back(Recurring(200000));
    return pieces;
}

TEST(DeflatePiece, PiecesJoinIntoOneStream) {
    for (int level = 0; level <= 12; ++level) {
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> compressor(
            libdeflate_alloc_compressor(level), libdeflate_free_compressor);
        const std::vector<std::vector<uint8_t>> pieces = Pieces();
        std::vector<uint8_t> stream, expected;
        for (size_t i = 0; i < pieces.size(); ++i) {
            ASSERT_TRUE(DeflatePiece(compressor.get(), pieces[i].data(), pieces[i].size(),
                                     i + 1 == pieces.size(), &stream))
                << "level " << level << ", piece " << i;
            expected.insert(expected.end(), pieces[i].begin(), pieces[i].end());
        }
        EXPECT_EQ(Inflated(stream, expected.size()), expected) << "level " << level;
    }
}

} // namespace
