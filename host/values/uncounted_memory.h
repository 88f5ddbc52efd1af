// What a file may hold without counting it in the run's memory budget.
// Small buffers are not worth a reservation, and every structure that can
// grow with what a file claims stops at the larger figure, so that a file
// claiming enormous rows or chunks cannot exhaust memory behind the budget.
#pragma once

#include <cstdint>

// A buffer this small is not counted: a queue of rows, a TIFF band.
constexpr uint64_t UncountedBufferBytes = uint64_t{4} << 20;
// No one structure of a file holds more without counting it: the rows in
// flight between stages, the PNG strips being compressed, the chunks
// gathered after a PNG's image data.
constexpr uint64_t UncountedStructureBytes = uint64_t{64} << 20;
