#include "image_metadata.h"

#include <cstring>

// The profile header's data colour space, at bytes 16 to 19.
bool IsRgbProfile(const std::vector<uint8_t> &profile) {
    return profile.size() >= 20 && std::memcmp(profile.data() + 16, "RGB ", 4) == 0;
}
