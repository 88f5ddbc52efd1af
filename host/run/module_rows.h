// The host's side of the two row routines, whoever relays the module's
// calls: each fetch and store is checked against the contract before a row
// is read or written, and the first misbehaviour fails the run.
#pragma once

#include "formats/image_sink.h"
#include "formats/image_source.h"
#include "values/file_events.h"
#include "values/host_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ModuleRows {
public:
    ModuleRows(const std::string &moduleName, ImageSource &source, ImageSink &sink,
               const FileEvents &events);

    // Row row into buffer, 3 bytes a pixel; false once the run has failed.
    bool Fetch(int32_t row, int32_t first, int32_t last, uint8_t *buffer);
    // Row row from buffer to the sink; false once the run has failed.
    bool Store(int32_t row, int32_t first, int32_t last, const uint8_t *buffer);

    // Fails the run, the module named, unless it failed already.
    void Fail(const std::string &what);
    std::optional<Failure> Failed(const std::string &what) {
        Fail(what);
        return failure_;
    }
    // The first failure so far.
    std::optional<Failure> Outcome() const { return failure_; }
    // The run's outcome, FilterProc having returned result.
    std::optional<Failure> Finish(int32_t result);

    int32_t Width() const { return source_.Width(); }
    int32_t Height() const { return source_.Height(); }

private:
    bool Expected(const char *verb, int32_t row, int32_t next, int32_t first, int32_t last);

    std::string moduleName_;
    ImageSource &source_;
    ImageSink &sink_;
    const FileEvents &events_;
    std::vector<uint8_t> withAlpha_; // the current row with its alpha, kept aside
    int32_t nextFetch_ = 0, nextStore_ = 0;
    std::optional<Failure> failure_;
};
