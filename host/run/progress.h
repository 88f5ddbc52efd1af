// Progress of a batch on the terminal: a bar over files and rows, redrawn
// a few times a second, with messages printed cleanly above it.
#pragma once

#include "values/file_events.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class Progress {
public:
    // The bar is drawn on standard error only when draw is set.
    Progress(size_t fileCount, bool draw);
    ~Progress();

    // A line of its own on standard error, above the bar.
    void Say(const std::string &line);

    // One file's share of the bar.
    struct File {
        int32_t height = 0;
        int32_t rows = 0;
        uint64_t reported = 0; // in millionths of a file
    };
    FileEvents Events(File &file);
    void Finished(File &file);

private:
    static constexpr uint64_t Whole = 1000000;
    void Advance(File &file, uint64_t to);
    void Draw();   // with mutex_ held
    void Redraw(); // the drawing thread

    const size_t fileCount_;
    bool draw_;
    std::atomic<uint64_t> done_{0}; // millionths of files
    std::atomic<uint64_t> filesDone_{0}, rowsDone_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread drawer_;
};
