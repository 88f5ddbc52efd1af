/*
 * Fetches an ICC profile by position, from header fields the caller has already read. The header
 * is checked before any file access, and a failed check gives an empty vector, not an error.
 */
#include "formats/bmp/bmp_profile.h"

#include "formats/byte_order.h"
#include "formats/image_metadata.h"

#include <cstring>

#include <unistd.h>

namespace {

constexpr uint32_t FileHeaderBytes = 14;
// as for PNG's iCCP: a profile is far smaller, a lying header must not cost more
constexpr uint32_t MaxProfileBytes = 16u << 20;

} // namespace

std::vector<uint8_t> ReadBmpProfile(int fd, int64_t fileSize, const uint8_t *header,
                                    uint32_t headerBytes) {
    if (headerBytes < V5HeaderBytes ||
        std::memcmp(header + ColourSpaceAt, EmbeddedColourSpace, 4) != 0)
        return {};
    // In 64 bits, so that adding the offset or size cannot wrap; an offset field of 124 means byte
    // 138 of the file.
    const uint64_t at = uint64_t{FileHeaderBytes} + LittleEndian32(header + ProfileAt);
    const uint32_t size = LittleEndian32(header + ProfileSizeAt);
    if (size == 0 || size > MaxProfileBytes || at + size > static_cast<uint64_t>(fileSize))
        return {};
    std::vector<uint8_t> profile(size);
    // pread leaves the descriptor's position alone, so the caller's sequential reading carries on
    // undisturbed.
    if (pread(fd, profile.data(), size, static_cast<off_t>(at)) != static_cast<ssize_t>(size) ||
        !IsRgbProfile(profile))
        return {};
    return profile;
}
