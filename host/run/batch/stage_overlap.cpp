#include "run/batch/stage_overlap.h"

#include <algorithm>

StageOverlap StageOverlapFor(unsigned cores, size_t files, size_t jobs) {
    constexpr unsigned FewCores = 2;
    // below this, measured on two cores, one thread is the faster
    constexpr uint64_t SmallImagePixels = uint64_t{1} << 20;
    if (cores > FewCores)
        return {true, 0};
    return {files < std::min<size_t>(jobs, cores), SmallImagePixels};
}
