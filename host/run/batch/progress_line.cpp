/*
 * Lays out the counts as text and gives the bar what width remains. ProgressLine lists its parts
 * so that dropping from the end loses the time left first, when there is one, and the file count
 * stays to the last.
 */
#include "run/batch/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int NarrowestBar = 10;

std::string Printed(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string DurationText(double seconds) {
    // Rounded to whole seconds before it is split, so 59.6 gives 1:00 and not 0:60; below zero
    // counts as zero.
    const long total = std::max(0L, static_cast<long>(seconds + 0.5));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

std::string ProgressLine(const ProgressState &state, int columns) {
    const std::string of = state.fileCount ? "/" + std::to_string(*state.fileCount) : "";
    // "1/3 files" counts against the files, "1 file" alone is one
    const char *noun = state.fileCount || state.filesDone != 1 ? " files" : " file";
    std::vector<std::string> parts = {std::to_string(state.filesDone) + of + noun,
                                      Printed("%.1f Mpix", state.megapixels)};
    if (state.megapixelsPerSecond)
        parts.push_back(Printed("%.1f Mpix/s", *state.megapixelsPerSecond));
    if (state.secondsLeft)
        parts.push_back("ETA " + DurationText(*state.secondsLeft));
    auto joined = [&parts] {
        std::string text = parts[0];
        for (size_t i = 1; i < parts.size(); ++i)
            text += ", " + parts[i];
        return text;
    };

    const int room = std::max(0, columns - 1);
    std::string counts = joined();
    // Goes below zero when the counts alone overrun the room, hence int. At 80 columns, counts of
    // 21 characters leave 79 - 21 - 3 = 55, and a fraction of 0.5 fills 27 of them.
    const int barWidth = room - static_cast<int>(counts.size()) - 3; // "[", "] "
    if (state.fileCount && barWidth >= NarrowestBar) {
        const int filled =
            static_cast<int>(std::clamp(state.fraction, 0.0, 1.0) * barWidth); // rounds down
        return "[" + std::string(static_cast<size_t>(filled), '#') +
               std::string(static_cast<size_t>(barWidth - filled), '.') + "] " + counts;
    }
    // Narrower: the bar goes, then the last counts, whole.
    while (static_cast<int>(counts.size()) > room && parts.size() > 1) {
        parts.pop_back();
        counts = joined();
    }
    // Cuts when even the file count alone is too wide; a terminal of one column gives an empty
    // string.
    return counts.substr(0, static_cast<size_t>(room));
}
