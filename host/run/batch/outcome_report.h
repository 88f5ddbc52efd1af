// --report: one JSON object a line per file of a run, with the fields of
// the Python package's results (input, output, status, error, pixels,
// seconds), so that other runners can collect outcomes without reading
// messages.
#pragma once

#include "run/pipeline/file_job.h"
#include "run/pipeline/run_file_job.h"

#include <cstdio>
#include <mutex>
#include <string>

class OutcomeReport {
public:
    OutcomeReport() = default;
    OutcomeReport(const OutcomeReport &) = delete;
    OutcomeReport &operator=(const OutcomeReport &) = delete;
    ~OutcomeReport();

    // path "-" is standard output. On failure returns false and says why.
    bool Open(const std::string &path, std::string *error);
    int Descriptor() const { return fileno(stream_); }
    // From any thread; each line is flushed whole, for readers that follow
    // the report as it grows.
    void Add(const FileJob &job, const FileOutcome &outcome, double seconds);
    // The same line from its fields, for runners of their own (rq-sep-dask):
    // status toned, skipped or failed; error null but for a failure.
    void Add(const std::string &input, const std::string &output, const std::string &status,
             const std::string *error, uint64_t pixels, double seconds);
    // Whether every line reached the file; if not, says why.
    bool Close(std::string *error);

private:
    std::string shown_;
    FILE *stream_ = nullptr;
    bool failed_ = false;
    int lastErrno_ = 0;
    std::mutex mutex_;
};
