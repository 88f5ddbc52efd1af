// Whether a kept chunk is laid out as the PNG format defines it: one
// copied as it is must not make the output a PNG that readers reject.
#pragma once

#include <cstdint>
#include <vector>

bool WellFormedPngChunk(uint32_t type, const std::vector<uint8_t> &data);
