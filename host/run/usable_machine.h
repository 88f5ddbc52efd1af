// What of the machine this process may use, which under taskset, a
// container or a cluster job's cgroup is far less than the host has: the
// defaults of -j and --max-memory are taken from it.
#pragma once

#include <cstdint>

// The cores of this process's CPU affinity, fewer where a cgroup's CPU
// quota allows less; at least 1.
unsigned UsableCores();

// Physical memory, or a cgroup's memory limit where that is smaller.
uint64_t UsableMemory();
