// One redraw of the progress bar, made to fit the terminal, counting what a
// user counts: files and megapixels, the current throughput, the time left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct ProgressState {
    uint64_t filesDone = 0;
    std::optional<size_t> fileCount; // unknown while a list is still being read
    double fraction = 0;             // of the whole run, 0 to 1, once fileCount is known
    double megapixels = 0;
    std::optional<double> megapixelsPerSecond; // lately, not since the start
    std::optional<double> secondsLeft;
};

// Without a file count, no bar: a fraction of an unknown whole would only
// mislead. At most columns - 1 characters: a line as wide as the terminal would
// wrap on some terminals, and the next redraw would land below it.
std::string ProgressLine(const ProgressState &state, int columns);

// As a clock shows it: 0:07, 12:34, 1:02:03.
std::string DurationText(double seconds);
