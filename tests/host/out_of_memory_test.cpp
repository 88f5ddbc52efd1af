// Batches in place under a shrinking address space: whichever allocation
// fails, in whichever thread or library, fails its file as "out of
// memory" and the batch goes on. No crash, no hang, and every file is
// either as it was or completely toned.
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace {

#ifndef __SANITIZE_ADDRESS__ // its shadow memory takes no address-space limit

// One file of each decoder's ways: streamed, interlaced, progressive, TIFF
// strips; large enough that their buffers, strips and rows are what runs out.
std::vector<std::string> WriteBatch(const ScratchDirectory &dir) {
    const uint32_t width = 900, height = 700;
    WritePng(dir / "plain.png", VariedRgbPng(width, height, 1));
    PngLayout interlaced = VariedRgbPng(width, height, 2);
    interlaced.interlaced = true;
    WritePng(dir / "interlaced.png", interlaced);
    const std::vector<uint8_t> bgr = VariedBytes(size_t{width} * height * 3, 3);
    WriteJpeg(dir / "baseline.jpg", width, height, bgr, TestIccProfile(), TestExif());
    WriteProgressiveJpeg(dir / "progressive.jpg", width, height, bgr, false);
    TiffLayout tiff{width, height};
    tiff.rowsPerStrip = 16;
    tiff.samples_.assign(bgr.begin(), bgr.end());
    WriteTiff(dir / "strips.tif", tiff);
    return {"plain.png", "interlaced.png", "baseline.jpg", "progressive.jpg", "strips.tif"};
}

TEST(OutOfMemory, InPlaceBatchesNeverCrashHangOrDamageAFile) {
    ScratchDirectory originals, toned;
    const std::vector<std::string> names = WriteBatch(originals);
    std::vector<std::string> arguments = {"-q", "-j", "3", "--in-place"};
    for (const std::string &name : names) {
        std::filesystem::copy_file(originals / name, toned / name);
        arguments.push_back(toned / name);
    }
    ASSERT_EQ(RunRqSep(arguments).exitStatus, 0);

    int failedRuns = 0;
    for (long long mebibytes = 40; mebibytes <= 160; mebibytes += 8) {
        ScratchDirectory run;
        std::vector<std::string> limitedArguments = {"-q", "-j", "3", "--in-place"};
        for (const std::string &name : names) {
            std::filesystem::copy_file(originals / name, run / name);
            limitedArguments.push_back(run / name);
        }
        RunOptions limited;
        limited.addressSpace = mebibytes << 20;
        const pid_t child = StartRqSep(limitedArguments, run / "out", run / "err", limited);
        ASSERT_GT(child, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!HasEnded(child) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!HasEnded(child)) {
            kill(child, SIGKILL);
            ADD_FAILURE() << "hung under " << mebibytes << " MiB";
        }
        const ChildEnd end = WaitForChild(child);
        const std::string said = Slurp(run / "err");
        EXPECT_EQ(end.signal, 0) << mebibytes << " MiB:\n" << said;
        EXPECT_TRUE(end.exitStatus == 0 || end.exitStatus == 1) << mebibytes << " MiB:\n" << said;
        failedRuns += end.exitStatus == 1;
        for (const std::string &name : names) {
            const std::vector<uint8_t> now = ReadFile(run / name);
            EXPECT_TRUE(now == ReadFile(originals / name) || now == ReadFile(toned / name))
                << name << " damaged under " << mebibytes << " MiB:\n"
                << said;
        }
    }
    EXPECT_GT(failedRuns, 0) << "no limit was tight enough to run out";
}

#endif

} // namespace
