// The order a batch takes its files in: the costliest first, so that the
// batch does not end waiting on one long file that began last while the
// other cores idle.
#pragma once

#include "run/pipeline/file_job.h"

#include <cstdint>
#include <vector>

// Indexes into files, the costliest first; ties keep the list's order.
std::vector<size_t> CostliestFirst(const std::vector<FileJob> &files);
