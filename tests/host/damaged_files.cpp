/*
 * Takes PNG or JPEG bytes by value, spoils them at fixed offsets or at a marker found by search,
 * and returns the copy, so a vector the caller passes by copy stays good. The PNG functions rely
 * on the signature and IHDR filling the first 33 bytes: the size is patched inside them, and new
 * chunks go in right after.
 */
#include "damaged_files.h"

#include <zlib.h>

std::vector<uint8_t> WithPngSize(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    // The CRC covers IHDR's type and 13 data bytes, 17 from offset 12, so it is computed after the
    // new size is written.
    uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return png;
}

std::vector<uint8_t> WithJpegSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // Two length bytes and one of precision follow the marker, which puts height at i + 5
            // and width at i + 7.
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8),
                     jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8),
                     jpeg[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    return jpeg;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

std::vector<uint8_t> Flipped(std::vector<uint8_t> bytes, size_t from, size_t count) {
    // XOR with a nonzero value changes each byte it touches; a range running past the end is
    // clipped.
    for (size_t i = from; i < from + count && i < bytes.size(); ++i)
        bytes[i] ^= 0x5A;
    return bytes;
}

std::vector<uint8_t> ClaimingHugeChunk(std::vector<uint8_t> png) {
    png.resize(33);
    // The length 0x7E000000 stays under PNG's limit of 2^31 - 1, so the number itself is legal.
    png.insert(png.end(), {0x7E, 0, 0, 0, 'i', 'T', 'X', 't', 'a', 'b', 'c'});
    return png;
}

std::vector<uint8_t> WithJpegPrecision(std::vector<uint8_t> jpeg, uint8_t bits) {
    for (size_t i = 2; i + 4 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 4] = bits;
            break;
        }
    return jpeg;
}

namespace {

void AppendBigEndian32(std::vector<uint8_t> &bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

} // namespace

std::vector<uint8_t> WithCompressedTexts(std::vector<uint8_t> png, int count) {
    const std::vector<uint8_t> text(1u << 20, 'a');
    std::vector<uint8_t> compressed(compressBound(text.size()));
    uLongf length = compressed.size();
    compress2(compressed.data(), &length, text.data(), text.size(), 9);
    compressed.resize(length);

    // Starts at the chunk type because the CRC covers type and data but not the length, which is
    // therefore written as the size less 4.
    std::vector<uint8_t> chunk = {'z', 'T', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    chunk.insert(chunk.end(), compressed.begin(), compressed.end());
    std::vector<uint8_t> chunks;
    for (int i = 0; i < count; ++i) {
        AppendBigEndian32(chunks, static_cast<uint32_t>(chunk.size() - 4));
        chunks.insert(chunks.end(), chunk.begin(), chunk.end());
        AppendBigEndian32(
            chunks, static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    }
    png.insert(png.begin() + 33, chunks.begin(), chunks.end()); // after the signature and IHDR
    return png;
}
