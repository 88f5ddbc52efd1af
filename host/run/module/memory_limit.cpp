#include "run/module/memory_limit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>

namespace {

// The data this process has mapped, from the kernel's own count.
uint64_t DataMapped() {
    FILE *status = std::fopen("/proc/self/status", "r");
    char line[256];
    unsigned long long kib = 0;
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmData: %llu kB", &kib) == 1)
            break;
    if (status)
        std::fclose(status);
    return uint64_t{kib} * 1024;
}

} // namespace

uint64_t ModuleMemoryLimit(uint64_t maxMemory, unsigned jobs) {
    return std::max(maxMemory / std::max(jobs, 1u), ModuleMemoryFloor);
}

bool LimitDataFromNow(uint64_t bytes) {
    rlimit data;
    if (getrlimit(RLIMIT_DATA, &data) != 0)
        return false;
    // the hard limit too, so that the module cannot raise it again
    data.rlim_cur = data.rlim_max =
        std::min(static_cast<rlim_t>(DataMapped() + bytes), data.rlim_max);
    return setrlimit(RLIMIT_DATA, &data) == 0;
}
