/*
 * Follows the chunk headers of a PNG by seeking from one to the next, reading only eight bytes of
 * each. A claimed length is compared with the bytes left in the file. The caller's position is
 * restored at the end.
 */
#include "png_chunk_lengths.h"

#include <cstdint>
#include <cstring>

namespace {

const long SignatureBytes = 8, ChunkHeaderBytes = 8, CrcBytes = 4;

uint32_t BigEndian32(const unsigned char *bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

std::optional<Failure> Walk(FILE *file, long end) {
    long at = SignatureBytes;
    unsigned char header[ChunkHeaderBytes];
    while (std::fseek(file, at, SEEK_SET) == 0 &&
           std::fread(header, 1, sizeof header, file) == sizeof header) {
        const uint32_t length = BigEndian32(header);
        if (length > 0x7FFFFFFFu)
            break; // libpng names this one itself
        // In a 20-byte file the chunk at 8 has 4 bytes left, so a claim of 5 fails.
        if (length > static_cast<uint64_t>(end - at - ChunkHeaderBytes))
            return Failure{HostError::CorruptImage, "a chunk runs past the end of the file"};
        if (std::memcmp(header + 4, "IEND", 4) == 0)
            break;
        at += ChunkHeaderBytes + static_cast<long>(length) + CrcBytes;
    }
    return std::nullopt;
}

} // namespace

std::optional<Failure> CheckPngChunkLengths(FILE *file) {
    const long start = std::ftell(file);
    if (start < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return std::nullopt;
    const long end = std::ftell(file);
    std::optional<Failure> failure = end < 0 ? std::nullopt : Walk(file, end);
    // A short read in Walk sets the stream's flags, which would mislead a later ferror check.
    std::clearerr(file);
    std::fseek(file, start, SEEK_SET);
    return failure;
}
