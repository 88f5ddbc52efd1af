// What a decoder may take of a file, as the run sets it: the pixels of an
// image (of each page alone) and the bytes of metadata it keeps in all.
#pragma once

#include "values/uncounted_memory.h"

#include <cstdint>

struct DecodeLimits {
    uint64_t pixels;
    uint64_t metadataBytes = KeptMetadataBytes;
};
