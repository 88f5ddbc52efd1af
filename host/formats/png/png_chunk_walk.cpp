#include "formats/png/png_chunk_walk.h"

#include "formats/byte_order.h"
#include "formats/png/png_metadata.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const long SignatureBytes = 8, ChunkHeaderBytes = 8, CrcBytes = 4;

// What may be gathered after the image data, as libpng keeps no more.
constexpr size_t MaxGatheredChunks = 1000;

std::optional<Failure> Walk(FILE *file, long end, PngChunkWalk *walk) {
    long at = SignatureBytes;
    unsigned char header[ChunkHeaderBytes];
    bool afterImage = false;
    while (std::fseek(file, at, SEEK_SET) == 0 &&
           std::fread(header, 1, sizeof header, file) == sizeof header) {
        const uint32_t length = BigEndian32(header);
        if (length > 0x7FFFFFFFu)
            break; // libpng names this one itself
        if (length > static_cast<uint64_t>(end - at - ChunkHeaderBytes))
            return Failure{HostError::CorruptImage, "a chunk runs past the end of the file"};
        const unsigned char *type = header + 4;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        if (std::memcmp(type, "IDAT", 4) == 0)
            afterImage = true;
        else if (afterImage && IsKeptPngChunk(type) && walk->afterImage.size() < MaxGatheredChunks)
            walk->afterImage.push_back({BigEndian32(type), at + ChunkHeaderBytes, length});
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
    std::clearerr(file);
    std::fseek(file, start, SEEK_SET);
    return failure;
}

std::vector<MetadataRecord> ReadGatheredChunks(FILE *file, const PngChunkWalk &walk,
                                               MetadataAllowance *allowance) {
    std::vector<MetadataRecord> records;
    if (walk.afterImage.empty())
        return records; // nothing to seek for, and a pipe cannot
    const long start = std::ftell(file);
    for (const PngChunkWalk::Place &place : walk.afterImage) {
        const uint8_t name[4] = {
            static_cast<uint8_t>(place.type >> 24), static_cast<uint8_t>(place.type >> 16),
            static_cast<uint8_t>(place.type >> 8), static_cast<uint8_t>(place.type)};
        const std::string what = std::string(name, name + 4) + " chunk";
        if (!allowance->Keep(what, place.length))
            continue;
        MetadataRecord record{place.type, std::vector<uint8_t>(place.length), true};
        if (std::fseek(file, place.dataAt, SEEK_SET) != 0 ||
            std::fread(record.data.data(), 1, place.length, file) != place.length)
            break;
        records.push_back(std::move(record));
    }
    std::clearerr(file);
    std::fseek(file, start, SEEK_SET);
    return records;
}
