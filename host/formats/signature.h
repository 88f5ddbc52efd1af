#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Whether the first length bytes hold signature, size bytes long, at offset at.
inline bool BeginsWith(const uint8_t *bytes, size_t length, const char *signature, size_t size,
                       size_t at = 0) {
    return length >= at + size && std::memcmp(bytes + at, signature, size) == 0;
}
