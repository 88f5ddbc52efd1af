/*
 * Serves bytes put before first, then the file's, and counts all of them alike to know where the
 * next chunk header is due.
 */
#include "formats/png/png_read_feed.h"

#include <algorithm>
#include <cstring>

bool PngReadFeed::Read(uint8_t *data, size_t length) {
    const size_t given = std::min(length, before_.size() - beforeAt_);
    if (given > 0)
        std::memcpy(data, before_.data() + beforeAt_, given);
    beforeAt_ += given;
    const size_t fromFile = length - given;
    if (fromFile > 0 && std::fread(data + given, 1, fromFile, file_) != fromFile)
        return false;
    // libpng reads a chunk header as one read of its 8 bytes
    firstIdat_ = false;
    // With nextChunk_ at 8, an IHDR of 13 bytes moves it to 8 + 12 + 13 = 33. Once the first IDAT
    // is seen the lengths are no longer followed.
    if (!idatSeen_ && offset_ == nextChunk_ && length == 8) {
        const uint32_t chunkLength = static_cast<uint32_t>(data[0]) << 24 |
                                     static_cast<uint32_t>(data[1]) << 16 |
                                     static_cast<uint32_t>(data[2]) << 8 | data[3];
        nextChunk_ += 12 + static_cast<uint64_t>(chunkLength);
        idatSeen_ = firstIdat_ = std::memcmp(data + 4, "IDAT", 4) == 0;
    }
    offset_ += length;
    return true;
}

void PngReadFeed::PutBefore(const uint8_t *bytes, size_t size) {
    // Bytes already served are dropped, so new ones queue behind those still unread.
    before_.erase(before_.begin(), before_.begin() + static_cast<std::ptrdiff_t>(beforeAt_));
    beforeAt_ = 0;
    before_.insert(before_.end(), bytes, bytes + size);
}
