// The bound on a foreign module's memory, set in its process before the
// module is loaded.
#pragma once

#include <cstdint>

// The memory a module may take however small the run's budget: room for
// its own code's data and the libraries it brings.
inline constexpr uint64_t ModuleMemoryFloor = uint64_t{64} << 20;

// What one module process may take of a run's budget of maxMemory bytes
// shared by jobs files at once: its share, at least the floor.
uint64_t ModuleMemoryLimit(uint64_t maxMemory, unsigned jobs);

// Lets this process map at most bytes of data (RLIMIT_DATA) on top of what
// it holds now, so that what the program itself maps (a sanitizer's
// shadow included) is not counted against the module. False when the limit
// cannot be set.
bool LimitDataFromNow(uint64_t bytes);
