/*
 * Keeps a status line redrawn on standard error while files are being worked on. Events and
 * Finished feed atomic counters, which Draw reads without holding up whoever reports; mutex_
 * covers what is printed, the file count and the stop flag. Rows move a file's share of the bar
 * on, and Finished fills up the rest. The drawing thread wakes by itself, and the destructor stops
 * it before wiping the line.
 */
#include "run/batch/progress.h"

#include "run/batch/file_report.h"
#include "run/batch/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace {

// Asked at every redraw, so that the bar follows a resized window.
int TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// Whether the terminal on standard error takes "erase to the end of the
// line", as every terminal TERM names does but the dumb one.
bool ErasesToEnd() {
    const char *term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

// Throughput over this long: long enough to be steady, short enough to
// show what the files being done now cost.
constexpr std::chrono::seconds RateWindow{3};

} // namespace

Progress::Progress(std::optional<size_t> fileCount, bool draw, bool verbose)
    : fileCount_(fileCount), draw_(draw), verbose_(verbose), erasesToEnd_(ErasesToEnd()) {
    if (!draw_)
        return;
    try {
        // Started in the body, once the other members are set up, since Redraw uses them at once.
        drawer_ = std::thread(&Progress::Redraw, this);
    } catch (const std::system_error &) {
        draw_ = false; // no thread to spare: the files matter more than the bar
    }
}

Progress::~Progress() {
    if (!draw_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so that the drawer cannot miss it between its test of stopping_ and
        // its wait.
        stopping_ = true;
    }
    wake_.notify_one();
    drawer_.join();
    std::fprintf(stderr, "\r%s\r", ErasedAfter(0).c_str());
    std::fflush(stderr);
}

std::string Progress::ErasedAfter(size_t written) const {
    if (erasesToEnd_)
        return "\033[K";
    // Spaces for what the old bar has beyond the new text: a bar of 79 under a message of 30 needs
    // 49.
    return std::string(drawn_ > written ? drawn_ - written : 0, ' ');
}

void Progress::Say(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!draw_) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    std::fprintf(stderr, "\r%s%s\n", line.c_str(), ErasedAfter(line.size()).c_str());
    // The newline left the bar's row behind, so the next bar has nothing to cover.
    drawn_ = 0;
    Draw();
}

FileEvents Progress::Events(File &file) {
    file.start = Clock::now();
    FileEvents events;
    events.started = [&file](int32_t width, int32_t height) {
        file.width = width;
        file.height = height;
    };
    events.rowsDone = [this, &file](int32_t rows) {
        file.rows += rows;
        pixelsDone_ += static_cast<uint64_t>(file.width) * static_cast<uint64_t>(rows);
        // started must have come first, as height divides here. After 50 of 200 rows the file
        // stands at 250000.
        Advance(file,
                Whole * static_cast<uint64_t>(file.rows) / static_cast<uint64_t>(file.height));
    };
    return events;
}

void Progress::Counted(size_t fileCount) {
    std::lock_guard<std::mutex> lock(mutex_);
    fileCount_ = fileCount;
}

void Progress::Finished(File &file, const FileJob &job, bool filtered) {
    Advance(file, Whole);
    ++filesDone_;
    if (verbose_ && filtered)
        Say(FileReport(job, file.width, file.height,
                       std::chrono::duration<double>(Clock::now() - file.start).count()));
}

void Progress::Advance(File &file, uint64_t to) {
    // Adds just the step since the last call; to must not fall below reported, or the unsigned
    // difference wraps.
    done_ += to - file.reported;
    file.reported = to;
}

std::optional<double> Progress::RecentRate(Clock::time_point now) {
    samples_.emplace_back(now, pixelsDone_.load());
    // Keeps as the first sample the newest one at least 3 s old, so the rate spans the whole
    // window once the run is that long.
    while (samples_.size() > 2 && now - samples_[1].first >= RateWindow)
        samples_.pop_front();
    const double seconds = std::chrono::duration<double>(now - samples_.front().first).count();
    if (seconds < 0.5)
        return std::nullopt;
    return static_cast<double>(samples_.back().second - samples_.front().second) / 1e6 / seconds;
}

void Progress::Draw() {
    const Clock::time_point now = Clock::now();
    ProgressState state;
    state.filesDone = filesDone_;
    state.fileCount = fileCount_;
    if (fileCount_)
        state.fraction =
            *fileCount_ ? static_cast<double>(done_) / static_cast<double>(*fileCount_ * Whole) : 1;
    state.megapixels = static_cast<double>(pixelsDone_) / 1e6;
    state.megapixelsPerSecond = RecentRate(now);
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // With 4 files, one done and one half done, the fraction is 0.375; after 30 s that leaves 30 *
    // 0.625 / 0.375 = 50 s.
    if (fileCount_ && state.fraction > 0 && elapsed >= 1)
        state.secondsLeft = elapsed * (1 - state.fraction) / state.fraction;
    const std::string line = ProgressLine(state, TerminalColumns());
    std::fprintf(stderr, "\r%s%s", line.c_str(), ErasedAfter(line.size()).c_str());
    drawn_ = line.size();
    std::fflush(stderr);
}

void Progress::Redraw() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        Draw();
        wake_.wait_for(lock, std::chrono::milliseconds(150));
    }
}
