/*
 * Runs the program on several inputs with an output directory and checks what can be seen from
 * outside: the files written, the messages and the exit status, which is 1 when some inputs fail
 * and 2 when the command is refused as a whole. The order of work is seen indirectly. Inputs that
 * are bound to fail run on one worker, so their error lines appear in the order taken, and a
 * plug-in that prints the times of its runs shows whether two of them overlapped.
 */
#include "expected_sepia.h"
#include "image_files.h"
#include "program_directory.h"
#include "run_program.h"
#include "sepia_closed_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

TEST(Batch, WritesTheGoodFilesAndNamesTheBadOnes) {
    ScratchDirectory in, out;
    const int good = 12;
    std::vector<std::string> arguments = {"-j", "4", "-o", out.Path()};
    for (int i = 0; i < good; ++i) {
        std::string name = "good" + std::to_string(i) + ".png";
        // Sizes go from 7 x 5 to 18 x 16, so a result written under another file's name would be
        // noticed.
        WritePng(in / name, VariedRgbPng(7 + i, 5 + i, i));
        arguments.push_back(in / name);
    }
    WriteFile(in / "broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    WriteFile(in / "empty.jpg", {});
    // Four arguments come before the inputs, so position 6 puts the broken file third, behind two
    // good ones: the batch has to carry on after a failure.
    arguments.insert(arguments.begin() + 6, in / "broken.png");
    arguments.push_back(in / "empty.jpg");
    arguments.push_back(in / "missing.png");

    ProgramResult result = RunRqSep(arguments);
    EXPECT_EQ(result.exitStatus, 1);
    for (const char *bad :
         {"broken.png: corrupt", "empty.jpg: empty file", "missing.png: cannot open"})
        EXPECT_NE(result.err.find(bad), std::string::npos) << bad << " not named in\n"
                                                           << result.err;
    EXPECT_NE(result.err.find("12 of 15 files filtered, 3 failed"), std::string::npos)
        << result.err;

    std::vector<std::string> expected;
    for (int i = 0; i < good; ++i) {
        std::string name = "good" + std::to_string(i) + ".png";
        expected.push_back(name);
        EXPECT_TRUE(IsSepiaOf(ReadPng(out / name), ReadPng(in / name))) << name;
    }
    // Sorted as text to match the directory listing, where good10.png comes before good2.png.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(out.Entries(), expected) << "only the good outputs, no temporaries";
}

TEST(Batch, MakesTheOutputDirectoryAndKeepsTheInputFormat) {
    ScratchDirectory in, out;
    WriteJpeg(in / "photo", 16, 16, VariedBytes(3 * 256, 3));
    // Not created here, so the run only succeeds if the program makes the directory.
    std::string target = out / "new";

    ProgramResult result = RunRqSep({"-q", "-o", target, in / "photo"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "") << "--quiet prints no summary";
    EXPECT_EQ(ReadJpeg(target + "/photo").width, 16u) << "a name without extension keeps JPEG";
}

TEST(Batch, RefusesTwoInputsOfOneName) {
    ScratchDirectory in, out;
    std::filesystem::create_directory(in / "a");
    std::filesystem::create_directory(in / "b");
    WritePng(in / "a/x.png", VariedRgbPng(2, 2, 1));
    WritePng(in / "b/x.png", VariedRgbPng(2, 2, 2));

    ProgramResult result = RunRqSep({"-o", out.Path(), in / "a/x.png", in / "b/x.png"});
    // A clash of names is an error in the command and not in a file, hence 2 and not 1. The empty
    // output directory shows that it was found before anything was written.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("would both be written to"), std::string::npos) << result.err;
    EXPECT_EQ(out.Entries(), std::vector<std::string>{});
}

} // namespace

namespace {

// The largest inputs go first, so that a batch does not end waiting on a
// large file that began last: with one worker the order shows.
TEST(Batch, StartsTheLargestFilesFirst) {
    ScratchDirectory in, out;
    // None of these is an image, so each one fails and leaves a line with its name. They are
    // passed as small, middle, large, so keeping the order of the command line would fail the
    // test.
    WriteFile(in / "small.png", {'x'});
    WriteFile(in / "large.png", std::vector<uint8_t>(5000, 'x'));
    WriteFile(in / "middle.png", std::vector<uint8_t>(50, 'x'));
    ProgramResult result = RunRqSep(
        {"-q", "-j", "1", "-o", out.Path(), in / "small.png", in / "middle.png", in / "large.png"});
    EXPECT_EQ(result.exitStatus, 1);
    const size_t large = result.err.find("large.png"), middle = result.err.find("middle.png"),
                 small = result.err.find("small.png");
    ASSERT_TRUE(large != std::string::npos && middle != std::string::npos &&
                small != std::string::npos)
        << result.err;
    EXPECT_LT(large, middle) << result.err;
    EXPECT_LT(middle, small) << result.err;
}

// Cost, not size, decides: a small WebP, whose encoder holds one thread
// for the whole image, goes before a larger PNG, and a BMP, which is read
// as it lies, after a smaller JPEG. The files are damaged past their
// signatures, so each fails with a line of its own, in the order taken.
TEST(Batch, StartsTheCostliestFilesFirst) {
    struct Signed {
        const char *name;
        std::vector<uint8_t> signature;
        size_t bytes;
    };
    // By size alone the order would be BMP, PNG, JPEG, WebP; the order expected below is WebP,
    // PNG, JPEG, BMP, so sorting by size cannot pass.
    const Signed files[] = {
        {"bitmap.bmp", {'B', 'M'}, 40000},
        {"jpeg.jpg", {0xFF, 0xD8, 0xFF}, 10000},
        {"png.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 20000},
        {"webp.webp", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, 2000},
    };
    ScratchDirectory in, out;
    std::vector<std::string> arguments = {"-q", "-j", "1", "-o", out.Path()};
    for (const Signed &file : files) {
        std::vector<uint8_t> bytes(file.bytes, 'x');
        // The signature replaces the first bytes of the filler, so the file keeps the size given
        // in the table.
        std::copy(file.signature.begin(), file.signature.end(), bytes.begin());
        WriteFile(in / file.name, bytes);
        arguments.push_back(in / file.name);
    }
    ProgramResult result = RunRqSep(arguments);
    EXPECT_EQ(result.exitStatus, 1);
    std::vector<size_t> at;
    for (const char *name : {"webp.webp", "png.png", "jpeg.jpg", "bitmap.bmp"})
        at.push_back(result.err.find(name));
    // A name not found gives npos, the largest value there is, which in last place would still
    // count as sorted. Missing names are therefore ruled out first.
    ASSERT_EQ(std::count(at.begin(), at.end(), std::string::npos), 0) << result.err;
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << result.err;
}

// -j's default is the cores this process may run on, not the machine's:
// under an affinity of one core, no two files are filtered at once, as
// the module's runs tell their times.
TEST(Batch, JobsDefaultToTheCoresOfTheAffinity) {
    ScratchDirectory in, out;
    // These are arguments for taskset, which pins the process to core 0 and then starts rq-sep
    // with the rest. No -j is given, since its default is what is being tested.
    std::vector<std::string> arguments{"-c",
                                       "0",
                                       ProgramDirectory() + "rq-sep",
                                       "--plugin",
                                       ProgramDirectory() + "tests/plugins/counts_runs_at_once.so",
                                       "-o",
                                       out.Path()};
    for (int i = 0; i < 4; ++i) {
        arguments.push_back(in / (std::to_string(i) + ".png"));
        WritePng(arguments.back(), VariedRgbPng(2, 2, static_cast<unsigned>(i)));
    }
    RunOptions pinned;
    pinned.program = "/usr/bin/taskset";
    ProgramResult result = RunRqSep(arguments, pinned);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::vector<std::pair<long long, long long>> runs;
    std::istringstream told(result.err);
    for (std::string line; std::getline(told, line);) {
        long long start = 0, end = 0;
        // Other lines on the error output are passed over; only one that yields both times counts
        // as a run.
        if (std::sscanf(line.c_str(), "ran from %lld to %lld", &start, &end) == 2)
            runs.emplace_back(start, end);
    }
    ASSERT_EQ(runs.size(), 4u) << result.err;
    std::sort(runs.begin(), runs.end());
    // With the runs sorted by start, comparing neighbours is enough: if each begins no earlier
    // than the one before it ended, no two overlap. Runs from 0 to 5 and from 5 to 9 pass, while 0
    // to 5 and 4 to 9 do not.
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_GE(runs[i].first, runs[i - 1].second) << "two files at once:\n" << result.err;
    EXPECT_EQ(out.Entries().size(), 4u);
}

} // namespace
