/*
 * Counts the processors in the calling thread's affinity mask, falling back to the hardware's
 * count and at last to 1.
 */
#include "threads/available_cores.h"

#include <sched.h>

#include <thread>

unsigned AvailableCores() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<unsigned>(CPU_COUNT(&cores));
    const unsigned machine = std::thread::hardware_concurrency();
    return machine ? machine : 1;
}
