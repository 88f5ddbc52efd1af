// Every instruction set level, the per-pixel one included, forced in turn
// against the closed form of the filter, which shares no code with any.
#include "filter_run.h"
#include "guarded_bytes.h"
#include "level_name.h"
#include "memory_host.h"
#include "sepia_closed_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

class RowKernel : public testing::TestWithParam<SepiaLevel> {
protected:
    // Forcing a level the processor lacks would run instructions it cannot execute; a skip raised
    // in SetUp keeps the test body from running. The comparison relies on wider levels having
    // larger values.
    void SetUp() override {
        if (GetParam() > SepiaWidestLevel())
            GTEST_SKIP() << "this processor has no " << LevelName(GetParam());
    }
    SepiaRowFn Row() const { return SepiaRowAt(GetParam()); }
};

// Three bytes for each of the 2^24 colours, 48 MiB. Colour i sits at byte 3 * i, low byte first,
// so 0x010203 is stored as 3, 2, 1.
std::vector<unsigned char> EveryColour() {
    std::vector<unsigned char> image(3u << 24);
    for (unsigned i = 0; i < 1u << 24; ++i)
        std::memcpy(&image[3 * i], ColourNumber(i).data(), 3);
    return image;
}

// Each pixel of bgr through the closed form.
void ClosedFormRow(unsigned char *bgr, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        Bgr toned = ClosedFormSepia({bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]});
        std::memcpy(bgr + 3 * i, toned.data(), 3);
    }
}

// Computed on first use and kept for the process, so the levels share one 48 MiB reference instead
// of each working it out.
const std::vector<unsigned char> &EveryColourClosedForm() {
    static const std::vector<unsigned char> mapped = [] {
        std::vector<unsigned char> image = EveryColour();
        ClosedFormRow(image.data(), 1u << 24);
        return image;
    }();
    return mapped;
}

TEST_P(RowKernel, RunGivesTheClosedFormForEveryColour) {
    const int32_t side = 4096;
    MemoryHost host(side, side, EveryColour());
    // Room for a fetch and a store per row, 8192 calls, before recording them has to reallocate.
    host.calls.reserve(2 * side);
    SepiaRowFn row = Row();
    ASSERT_EQ(host.Run([row](const FilterImageInfo *info, const FilterRowProc *storeCell,
                             const FilterRowProc *fetchCell) {
        return FilterRun(info, storeCell, fetchCell, row);
    }),
              1);

    const std::vector<unsigned char> &expected = EveryColourClosedForm();
    // Pixel i is colour i, so a byte offset divided by 3 names the colour: a mismatch at byte 7 is
    // in colour 2.
    auto differs = std::mismatch(host.pixels.begin(), host.pixels.end(), expected.begin());
    EXPECT_TRUE(differs.first == host.pixels.end())
        << "colour " << std::hex << (differs.first - host.pixels.begin()) / 3
        << " differs from the closed form";
}

// Rows end where an inaccessible page begins, so a kernel that reads or
// writes past 3 * width faults instead of passing.
TEST_P(RowKernel, RowsOfEveryShapeMatchTheClosedFormAndStayInsideIt) {
    // Widths of -5 and 0 give no bytes, so data() is the guard page itself and touching even one
    // byte faults. Width 17 is 51 bytes, three 16-byte vectors and 3 bytes over, which a kernel
    // must finish without overrunning.
    for (int32_t width : {-5, 0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 35, 47, 48, 63, 64, 65, 1000}) {
        const size_t bytes = 3 * static_cast<size_t>(std::max(width, 0));
        GuardedBytes row(bytes);
        unsigned seed = 2166136261u ^ static_cast<unsigned>(width);
        for (size_t i = 0; i < bytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            row.data()[i] = static_cast<unsigned char>(seed >> 24);
        }
        // Copied before the kernel runs, since it overwrites the row in place.
        std::vector<unsigned char> expected(row.data(), row.data() + bytes);
        ClosedFormRow(expected.data(), bytes / 3);

        Row()(row.data(), width);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), row.data())) << "width " << width;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RowKernel,
                         testing::Values(SepiaLevelPerPixel, SepiaLevelSse2, SepiaLevelSse41,
                                         SepiaLevelAvx2),
                         [](const testing::TestParamInfo<SepiaLevel> &level) {
                             return std::string(LevelName(level.param));
                         });

} // namespace
