/*
 * Steps from chunk header to chunk header, comparing each claimed length with the bytes left in
 * the file, and turns the first overrun into a CorruptImage failure. WalkPngChunks measures the
 * file and puts its position back; Walk does the stepping in between. IEND, a short read or a
 * length above 0x7FFFFFFF ends the walk without a failure.
 */
#include "formats/png/png_chunk_walk.h"

#include "formats/byte_order.h"
#include "formats/png/png_metadata.h"
#include "values/uncounted_memory.h"

#include <cstdint>
#include <cstring>

namespace {

const long SignatureBytes = 8, ChunkHeaderBytes = 8, CrcBytes = 4;

// What may be gathered after the image data, in chunks and in bytes.
constexpr size_t MaxGatheredChunks = 1000;
constexpr uint64_t MaxGatheredBytes = UncountedStructureBytes;

bool IsKept(const unsigned char *type) {
    // The names lie five bytes apart, four letters and a NUL: i = 2 compares at offset 10, sRGB.
    for (int i = 0; i < KeptPngChunkCount; ++i)
        if (std::memcmp(type, KeptPngChunks + 5 * i, 4) == 0)
            return true;
    return false;
}

std::optional<Failure> Walk(FILE *file, long end, PngChunkWalk *walk) {
    long at = SignatureBytes;
    unsigned char header[ChunkHeaderBytes];
    bool afterImage = false;
    uint64_t gathered = 0;
    while (std::fseek(file, at, SEEK_SET) == 0 &&
           std::fread(header, 1, sizeof header, file) == sizeof header) {
        const uint32_t length = BigEndian32(header);
        if (length > 0x7FFFFFFFu)
            break; // libpng names this one itself
        // The CRC is not counted. In a 100-byte file a chunk at 33 has 59 bytes left: a length of
        // 60 fails, 59 passes, and the next header read falls short.
        if (length > static_cast<uint64_t>(end - at - ChunkHeaderBytes))
            return Failure{HostError::CorruptImage, "a chunk runs past the end of the file"};
        const unsigned char *type = header + 4;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        if (std::memcmp(type, "IDAT", 4) == 0)
            afterImage = true;
        else if (afterImage && IsKept(type) && walk->afterImage.size() < MaxGatheredChunks &&
                 gathered + length <= MaxGatheredBytes) {
            // libpng checks the CRC of what it reads itself, but not of these
            MetadataRecord record{BigEndian32(type), std::vector<uint8_t>(length), true};
            if (std::fread(record.data.data(), 1, length, file) != length)
                break;
            gathered += length;
            walk->afterImage.push_back(std::move(record));
        }
        // An IHDR at 8 with 13 bytes of data puts the next header at 8 + 8 + 13 + 4 = 33.
        at += ChunkHeaderBytes + static_cast<long>(length) + CrcBytes;
    }
    walk->walked = true;
    return std::nullopt;
}

} // namespace

std::optional<Failure> WalkPngChunks(FILE *file, PngChunkWalk *walk) {
    const long start = std::ftell(file);
    if (start < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return std::nullopt;
    const long end = std::ftell(file);
    std::optional<Failure> failure = end < 0 ? std::nullopt : Walk(file, end, walk);
    // A failed read may leave the error flag set, and fseek clears only the end-of-file one.
    std::clearerr(file);
    std::fseek(file, start, SEEK_SET);
    return failure;
}
