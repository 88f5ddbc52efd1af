/*
 * Pins down the exact text of the progress line and of the durations and sizes reported with it.
 * The line is built from a plain state and a terminal width alone, so the tests need neither a
 * terminal nor a clock. Most start from one shared midway state and vary the width or clear its
 * optional fields.
 */
#include "run/batch/file_report.h"
#include "run/batch/progress_line.h"

#include <gtest/gtest.h>

namespace {

// The fraction is 0.5 although 12 of 40 files is 0.3, so a bar drawn from the file count would
// show.
ProgressState Midway() {
    ProgressState state;
    state.filesDone = 12;
    state.fileCount = 40;
    state.fraction = 0.5;
    state.megapixels = 123.45;
    state.megapixelsPerSecond = 87.25;
    state.secondsLeft = 65;
    return state;
}

// At 80 columns the line takes 79: 46 of counts, 3 for brackets and space, 30 for the bar, half
// filled. A state with no throughput or time left omits both.
TEST(ProgressLine, ShowsFilesMegapixelsThroughputAndTimeLeft) {
    const std::string counts = "12/40 files, 123.5 Mpix, 87.2 Mpix/s, ETA 1:05";
    EXPECT_EQ(ProgressLine(Midway(), 80),
              "[" + std::string(15, '#') + std::string(15, '.') + "] " + counts);
    ProgressState starting;
    starting.fileCount = 3;
    EXPECT_EQ(ProgressLine(starting, 40), "[" + std::string(17, '.') + "] 0/3 files, 0.0 Mpix");
}

// Never as wide as the terminal, however narrow; the bar goes first, then
// the last counts.
TEST(ProgressLine, FitsEveryWidth) {
    for (int columns = 0; columns <= 240; ++columns) {
        const std::string line = ProgressLine(Midway(), columns);
        EXPECT_LE(static_cast<int>(line.size()), std::max(0, columns - 1)) << columns;
        // From 60 columns the counts fit whole beside a bar of at least 10 cells.
        if (columns >= 60) {
            EXPECT_EQ(line.size(), static_cast<size_t>(columns - 1)) << "the bar fills the rest";
        }
    }
    // These leave room for 39, 11 and 7 characters; the last cuts into a word.
    EXPECT_EQ(ProgressLine(Midway(), 40), "12/40 files, 123.5 Mpix, 87.2 Mpix/s");
    EXPECT_EQ(ProgressLine(Midway(), 12), "12/40 files");
    EXPECT_EQ(ProgressLine(Midway(), 8), "12/40 f");
}

// A list still being read has no end to measure against: the counts show,
// but no bar, no total and no time left, at any width.
TEST(ProgressLine, WithoutAFileCountShowsOnlyWhatIsDone) {
    ProgressState reading = Midway();
    reading.fileCount.reset();
    reading.secondsLeft.reset();
    const std::pair<int, const char *> widths[] = {
        {80, "12 files, 123.5 Mpix, 87.2 Mpix/s"},
        {200, "12 files, 123.5 Mpix, 87.2 Mpix/s"},
        {30, "12 files, 123.5 Mpix"},
        {8, "12 file"},
    };
    for (const auto &[columns, line] : widths)
        EXPECT_EQ(ProgressLine(reading, columns), line) << columns;
    // One file is singular only without a total.
    reading.filesDone = 1;
    EXPECT_EQ(ProgressLine(reading, 80), "1 file, 123.5 Mpix, 87.2 Mpix/s");
    reading.fileCount = 3;
    EXPECT_NE(ProgressLine(reading, 80).find("] 1/3 files, "), std::string::npos);
}

TEST(ProgressLine, DurationsAndSizesReadAsPeopleWriteThem) {
    // Seconds are rounded before they are split, so 59.6 gives 1:00, not 0:60; negative time shows
    // as zero.
    const std::pair<double, const char *> durations[] = {{0, "0:00"},       {7.4, "0:07"},
                                                         {59.6, "1:00"},    {754, "12:34"},
                                                         {3723, "1:02:03"}, {-3, "0:00"}};
    for (const auto &[seconds, text] : durations)
        EXPECT_EQ(DurationText(seconds), text) << seconds;
    const std::pair<uint64_t, const char *> sizes[] = {
        {1, "1 byte"},       {1023, "1023 bytes"}, {1024, "1.0 KiB"},
        {41267, "40.3 KiB"}, {1258291, "1.2 MiB"}, {uint64_t{3} << 30, "3.0 GiB"}};
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(ByteText(bytes), text) << bytes;
}

} // namespace
