// Where every MCU row of a baseline scan begins, found on the pool's
// threads. The data is cut into as many parts as there are walkers; each
// walker starts at its part's first byte as if an MCU began there and
// walks to the end of its part. Huffman codes fall into step: started at
// a wrong bit, a walker soon reaches an MCU start the true walk reaches
// too, and from there the two agree. Each walker then walks on past its
// end until one of its MCU starts is one the next walker recorded, which
// makes that walker's records true from there on, its DC predictions off
// by what the two walks disagree there. Walker 0 begins at the true start,
// so the chain of agreements carries the truth through the whole scan.
#pragma once

#include "formats/jpeg/jpeg_huffman_walk.h"

#include <optional>
#include <vector>

class WorkerPool;

struct McuGrid {
    uint32_t perRow = 0, rows = 0;
};

// rows + 1 starts: the last is where the last MCU ends. None where the
// data is damaged (a bad code or too little data, where libjpeg would
// warn) or a walker never falls into step with a later one. syncBits, if
// given, gets how far past its start each walker fell into step.
std::optional<std::vector<McuStart>> FindMcuRowStarts(const UnstuffedData &data,
                                                      const McuLayout &layout, McuGrid grid,
                                                      WorkerPool &pool, size_t walkers,
                                                      std::vector<uint64_t> *syncBits = nullptr);
