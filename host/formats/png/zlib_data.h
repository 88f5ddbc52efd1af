// zlib streams inside metadata: PNG's iCCP, zTXt and compressed iTXt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The data of a zlib stream, or nothing if it is damaged or would inflate
// to more than maxBytes.
std::optional<std::vector<uint8_t>> Inflate(const uint8_t *data, size_t size, size_t maxBytes);

std::vector<uint8_t> Deflate(const std::vector<uint8_t> &data);
