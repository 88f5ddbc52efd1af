// Pixels as a photo has them, smooth gradients under noise, for codec tests
// that need data of a photo's statistics.
#pragma once

#include <cstdint>
#include <vector>

// width by height pixels of components samples each, from seed.
std::vector<uint8_t> PhotoLike(uint32_t width, uint32_t height, int components, unsigned seed);
