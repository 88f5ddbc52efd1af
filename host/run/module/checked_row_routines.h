// The host's side of the two row routines, whoever relays the module's
// calls (this thread, or the module's own process): each fetch and store is
// checked against the shared row contract before a row is read or
// written, and the first misbehaviour fails the run.
#pragma once

#include "formats/image_sink.h"
#include "formats/image_source.h"
#include "row_contract.h"
#include "run/module/fetch_block_reader.h"
#include "values/file_events.h"
#include "values/host_error.h"

#include <cstdint>
#include <optional>
#include <string>

class CheckedRowRoutines {
public:
    // Throws std::bad_alloc when the rows' slots cannot be had.
    CheckedRowRoutines(const std::string &moduleName, ImageSource &source, ImageSink &sink,
                       const FileEvents &events);
    ~CheckedRowRoutines();
    CheckedRowRoutines(const CheckedRowRoutines &) = delete;
    CheckedRowRoutines &operator=(const CheckedRowRoutines &) = delete;

    // Row row into buffer, 3 bytes a pixel; false once the run has failed.
    bool Fetch(int32_t row, int32_t first, int32_t last, uint8_t *buffer);
    // The same for a module served from rows read ahead, which hold the row.
    bool FetchAhead(int32_t row, int32_t first, int32_t last, FetchBlockReader &ahead);
    // Row row from buffer to the sink; false once the run has failed.
    bool Store(int32_t row, int32_t first, int32_t last, const uint8_t *buffer);

    // Fails the run, the module named, unless it failed already.
    void Fail(const std::string &what) { RowContractFail(&contract_, what.c_str()); }
    std::optional<Failure> Failed(const std::string &what) {
        Fail(what);
        return Outcome();
    }
    // The first failure so far: the source's or the sink's, else the module's.
    std::optional<Failure> Outcome() const;
    // The run's outcome, FilterProc having returned result.
    std::optional<Failure> Finish(int32_t result);

private:
    bool WithAlpha() const { return source_.Channels() == 4; }

    std::string moduleName_;
    ImageSource &source_;
    ImageSink &sink_;
    const FileEvents &events_;
    RowContract contract_;           // its slots hold the rows with their alpha
    std::optional<Failure> failure_; // of the source or the sink
    const int32_t rowsToTell_;       // stored before the events are told
    int32_t told_ = 0;               // rows the events were told of
};
