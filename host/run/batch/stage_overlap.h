// Whether a run's files get their decoder and encoder on threads of their
// own. On one or two cores those threads only take cores from other files
// once every core has a file's worker, and a small image repays no
// handoffs between threads: then each file's thread does all its work.
#pragma once

#include <cstddef>
#include <cstdint>

struct StageOverlap {
    bool stages;         // for any file
    uint64_t fromPixels; // only for images of at least so many pixels
};

StageOverlap StageOverlapFor(unsigned cores, size_t files, size_t jobs);
