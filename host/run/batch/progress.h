// Progress of a batch on the terminal: a bar over files and megapixels,
// as wide as the terminal, redrawn a few times a second, with messages
// printed cleanly above it.
#pragma once

#include "run/pipeline/file_job.h"
#include "values/file_events.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    // The bar is drawn on standard error only when draw is set; verbose
    // adds a line for each file filtered. A run whose file count is not
    // known yet (a list still being read) shows no fraction or time left
    // until Counted says it.
    Progress(std::optional<size_t> fileCount, bool draw, bool verbose);
    ~Progress(); // leaves no bar behind

    // A line of its own on standard error, above the bar.
    void Say(const std::string &line);

    // One file's share of the bar.
    struct File {
        int32_t width = 0, height = 0;
        int32_t rows = 0;
        uint64_t reported = 0; // in millionths of a file
        Clock::time_point start;
    };
    FileEvents Events(File &file);
    void Counted(size_t fileCount);
    void Finished(File &file, const FileJob &job, bool filtered);

private:
    static constexpr uint64_t Whole = 1000000;
    void Advance(File &file, uint64_t to);
    void Draw();   // with mutex_ held
    void Redraw(); // the drawing thread
    // What follows written characters at the start of the line to leave
    // nothing of the bar after them. With mutex_ held.
    std::string ErasedAfter(size_t written) const;
    std::optional<double> RecentRate(Clock::time_point now);

    std::optional<size_t> fileCount_; // with mutex_ held
    bool draw_;
    const bool verbose_;
    // A terminal that cannot take escape codes (TERM dumb, or none, as in
    // an editor's shell buffer) has the bar covered with spaces instead.
    const bool erasesToEnd_;
    size_t drawn_ = 0; // the bar's length, as last drawn
    const Clock::time_point start_ = Clock::now();
    std::atomic<uint64_t> done_{0}; // millionths of files
    std::atomic<uint64_t> filesDone_{0}, pixelsDone_{0};
    std::deque<std::pair<Clock::time_point, uint64_t>> samples_; // pixels done, lately
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread drawer_;
};
