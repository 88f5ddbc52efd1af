// Where a batch takes its files from, one at a time: a plan made whole
// before the run, or one that grows as a list of names is read. The batch
// calls it from its workers, one call at a time.
#pragma once

#include "run/pipeline/file_job.h"

#include <cstddef>
#include <optional>

class JobSource {
public:
    virtual ~JobSource() = default;
    // The next file, or nothing once there are no more. It may wait on a
    // list that is still being written.
    virtual std::optional<FileJob> Next() = 0;
    // How many files the run has, once that is known.
    virtual std::optional<size_t> Total() const = 0;
};
