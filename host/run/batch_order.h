// The order a batch takes its files in: the costliest first, so that the
// batch does not end waiting on one long file that began last while the
// other cores idle.
#pragma once

#include "run/file_job.h"

#include <cstdint>
#include <optional>
#include <vector>

// What a file is guessed to take on its own thread, in nanoseconds, from
// its size and the formats it is read from and written to.
uint64_t EstimatedCost(uint64_t bytes, std::optional<ImageFormat> input,
                       std::optional<ImageFormat> output);

// Indexes into files, the costliest first; ties keep the list's order.
std::vector<size_t> CostliestFirst(const std::vector<FileJob> &files);
