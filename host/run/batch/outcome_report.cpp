/*
 * Writes JSON lines to a stream that Open sets and Close gives up. The FileJob form of Add turns
 * an outcome into plain fields and hands them to the other, which formats and writes. A write that
 * fails is remembered rather than returned, so Open must succeed before Add, and Close must be
 * called to learn whether the report is whole.
 */
#include "run/batch/outcome_report.h"

#include "values/display_name.h"
#include "values/json_text.h"

#include <cerrno>
#include <cstring>

OutcomeReport::~OutcomeReport() {
    if (stream_ && stream_ != stdout)
        std::fclose(stream_);
}

bool OutcomeReport::Open(const std::string &path, std::string *error) {
    shown_ = path == "-" ? "standard output" : DisplayName(path);
    stream_ = path == "-" ? stdout : std::fopen(path.c_str(), "w");
    if (!stream_)
        *error = "cannot write the report to " + shown_ + ": " + std::strerror(errno);
    return stream_ != nullptr;
}

void OutcomeReport::Add(const FileJob &job, const FileOutcome &outcome, double seconds) {
    const char *status = outcome.failure ? "failed" : outcome.skipped ? "skipped" : "toned";
    const std::string error = outcome.failure ? outcome.failure->Message() : "";
    Add(job.input, job.output, status, outcome.failure ? &error : nullptr, outcome.pixels, seconds);
}

void OutcomeReport::Add(const std::string &input, const std::string &output,
                        const std::string &status, const std::string *error, uint64_t pixels,
                        double seconds) {
    char timing[32];
    std::snprintf(timing, sizeof timing, "%.6f", seconds);
    const std::string line =
        "{\"input\": " + JsonString(input) + ", \"output\": " + JsonString(output) +
        ", \"status\": \"" + status + "\", \"error\": " + (error ? JsonString(*error) : "null") +
        ", \"pixels\": " + std::to_string(pixels) + ", \"seconds\": " + timing + "}\n";
    // The line is built before the lock is taken, so threads wait on each other for the write
    // alone.
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::fputs(line.c_str(), stream_) == EOF || std::fflush(stream_) != 0) {
        failed_ = true;
        lastErrno_ = errno;
    }
}

bool OutcomeReport::Close(std::string *error) {
    // fclose may still fail on what is left to write; an earlier failure keeps its own errno.
    // Standard output stays open for the rest of the program.
    if (stream_ != stdout && std::fclose(stream_) != 0 && !failed_) {
        failed_ = true;
        lastErrno_ = errno;
    }
    stream_ = nullptr;
    if (failed_)
        *error = "cannot write the report to " + shown_ + ": " + std::strerror(lastErrno_);
    return !failed_;
}
