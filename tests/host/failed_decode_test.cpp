// Decoders that fail part-way through a file give back all they took, so
// that a long run over many damaged files does not grow with each.
#include "formats/jpeg/jpeg_codec.h"
#include "formats/image_source.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>

namespace {

constexpr size_t MarkerBytes = 60000;

// A JPEG cut inside a large marker the decoder keeps: libjpeg's error
// jumps out while the marker is being read.
std::vector<uint8_t> CutInsideKeptMarker() {
    ScratchDirectory scratch;
    JpegExtras extras;
    extras.markers.push_back({0xE2, std::vector<uint8_t>(MarkerBytes, 'm')});
    WriteJpegWith(scratch / "marked.jpg", 8, 8, VariedBytes(8 * 8 * 3, 1), 3, extras);
    std::vector<uint8_t> jpeg = ReadFile(scratch / "marked.jpg");
    jpeg.resize(jpeg.size() / 2);
    return jpeg;
}

void FailToOpen(std::vector<uint8_t> &jpeg) {
    FILE *file = fmemopen(jpeg.data(), jpeg.size(), "rb");
    ASSERT_NE(file, nullptr);
    Failure failure{HostError::CannotOpen, ""};
    EXPECT_EQ(OpenJpegSource(file, DecodeLimits{uint64_t{1} << 28}, &failure), nullptr);
    EXPECT_EQ(failure.error, HostError::CorruptImage);
    std::fclose(file);
}

} // namespace

// Under the sanitizers the leak checker sees what is left at exit; in the
// plain build the heap in use must not grow with the files.
TEST(FailedDecode, JpegCutInsideAKeptMarkerLeavesNothingAllocated) {
    std::vector<uint8_t> jpeg = CutInsideKeptMarker();
    FailToOpen(jpeg); // libjpeg's and the C library's first allocations, kept for good
    constexpr int Files = 100;
#ifdef __SANITIZE_ADDRESS__
    for (int i = 0; i < Files; ++i)
        FailToOpen(jpeg);
#else
    const auto before = static_cast<long long>(mallinfo2().uordblks);
    for (int i = 0; i < Files; ++i)
        FailToOpen(jpeg);
    const long long grown = static_cast<long long>(mallinfo2().uordblks) - before;
    EXPECT_LT(grown, static_cast<long long>(MarkerBytes))
        << "bytes still allocated after " << Files << " files";
#endif
}
