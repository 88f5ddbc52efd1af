// An ICC profile embedded in a BMP: a V5 header's colour space says so,
// and gives where the profile lies, counted from the header's start.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t V5HeaderBytes = 124;
// Offsets within a V5 header.
constexpr uint32_t ColourSpaceAt = 56, IntentAt = 108, ProfileAt = 112, ProfileSizeAt = 116;
// LCS_sRGB and PROFILE_EMBEDDED as their little-endian fields' bytes
constexpr uint8_t SrgbColourSpace[4] = {'B', 'G', 'R', 's'};
constexpr uint8_t EmbeddedColourSpace[4] = {'D', 'E', 'B', 'M'};
constexpr uint32_t ImagesIntent = 4; // LCS_GM_IMAGES: perceptual

// The embedded RGB profile of the file open at descriptor fd, whose
// header (headerBytes long, from the file's 14th byte) is given; empty
// when there is none, it lies outside the file, or it is not for colour.
std::vector<uint8_t> ReadBmpProfile(int fd, int64_t fileSize, const uint8_t *header,
                                    uint32_t headerBytes);
