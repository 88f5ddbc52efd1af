/*
 * Counts rows and files from the threads that tone them and draws the totals from a thread of its
 * own. The counters are atomic, so reporting a row takes no lock; the mutex keeps the bar and
 * messages from mixing on standard error.
 */
#include "run/progress.h"

#include <cstdio>
#include <system_error>

Progress::Progress(size_t fileCount, bool draw) : fileCount_(fileCount), draw_(draw) {
    if (!draw_)
        return;
    try {
        drawer_ = std::thread(&Progress::Redraw, this);
    } catch (const std::system_error &) {
        // Also tells the destructor that there is no thread to join.
        draw_ = false; // no thread to spare: the files matter more than the bar
    }
}

Progress::~Progress() {
    if (!draw_)
        return;
    {
        // Set under the lock, so the drawing thread cannot miss the wake between its check and its
        // wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // Joined before the line is erased, or a last redraw could bring the bar back.
    drawer_.join();
    std::fputs("\r\033[K", stderr);
}

void Progress::Say(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(stderr, "%s%s\n", draw_ ? "\r\033[K" : "", line.c_str());
    if (draw_)
        Draw();
}

// The callbacks keep a reference to file, which must outlive them. Its fields are plain, so one
// file's callbacks must not run at the same time.
FileEvents Progress::Events(File &file) {
    FileEvents events;
    events.started = [&file](int32_t height) { file.height = height; };
    events.rowDone = [this, &file] {
        ++file.rows;
        ++rowsDone_;
        Advance(file, Whole * file.rows / file.height);
    };
    return events;
}

void Progress::Finished(File &file) {
    // Tops up whatever the rows left: a file stopped at 250000 adds the other 750000.
    Advance(file, Whole);
    ++filesDone_;
}

void Progress::Advance(File &file, uint64_t to) {
    done_ += to - file.reported;
    file.reported = to;
}

void Progress::Draw() {
    const int width = 30;
    uint64_t total = fileCount_ * Whole;
    // One file done of four gives 1000000 * 30 / 4000000 = 7 marks; a batch of no files shows a
    // full bar.
    int filled = total ? static_cast<int>(done_ * width / total) : width;
    std::string bar(filled, '#');
    bar.append(width - filled, '.');
    std::fprintf(stderr, "\r[%s] %llu/%zu files, %llu rows\033[K", bar.c_str(),
                 static_cast<unsigned long long>(filesDone_.load()), fileCount_,
                 static_cast<unsigned long long>(rowsDone_.load()));
    std::fflush(stderr);
}

void Progress::Redraw() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        Draw();
        // Waiting releases the mutex, which lets messages through between redraws.
        wake_.wait_for(lock, std::chrono::milliseconds(150));
    }
}
