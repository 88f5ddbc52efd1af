// An output that appears under its name only once it is complete: it is
// written to a temporary file in the same directory and renamed into place,
// so a failure never leaves a partial file and never touches what the name
// held before (which may be the input itself).
#pragma once

#include "host_error.h"

#include <cstdio>
#include <optional>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile(); // discards the temporary unless committed

    std::optional<Failure> Create(const std::string &path);
    FILE *Stream() const { return stream_; }
    // Flushes, closes and renames the temporary onto the final name.
    std::optional<Failure> Commit();

private:
    void Discard();

    std::string path_, temporary_;
    FILE *stream_ = nullptr;
};

// From now on, an interrupt or termination signal removes every temporary
// still being written before the program ends. Call before starting threads.
void RemoveTemporariesOnInterrupt();

// The directory part of path, "." when it has none.
std::string DirectoryOf(const std::string &path);
