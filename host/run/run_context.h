// What the files of one run share: made by the batch (or by a host of its
// own, a test, a fuzz target) and passed down to each file's pipeline.
#pragma once

#include "run/memory_budget.h"
#include "threads/worker_pool.h"

#include <cstddef>
#include <cstdint>

struct RunContext {
    RunContext(uint64_t maxMemory, size_t helperThreads) : budget(maxMemory), pool(helperThreads) {}

    MemoryBudget budget; // for what files must hold whole
    WorkerPool pool;     // for the work of a file that splits: PNG strips
    // Each file's decoder and encoder on threads of their own, which
    // changes the time a file takes and nothing else; for images of fewer
    // pixels than overlapFromPixels, the file's thread does all.
    bool overlapStages = true;
    uint64_t overlapFromPixels = 0;
};
