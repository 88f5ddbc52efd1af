// A module in a process of its own is served the rows a block at a time
// and its calls are carried out by the host once the block is done. The
// blocks must not show: every shape of image (one block, many, a row
// larger than a block, a column one pixel wide) gives the bytes of the
// module in our process, and a module that misbehaves in the middle of a
// block fails its file as one that misbehaves at its start.
#include "image_files.h"
#include "program_directory.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

std::string TestModule(const std::string &name) {
    return ProgramDirectory() + "tests/plugins/" + name;
}

// Varied colour and, with alpha, varied alpha, so that a row given back
// another row's alpha shows.
PngLayout VariedPng(uint32_t width, uint32_t height, bool alpha, unsigned seed) {
    const int channels = alpha ? 4 : 3;
    PngLayout layout{width, height, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB};
    const std::vector<uint8_t> samples =
        VariedBytes(size_t{width} * height * static_cast<size_t>(channels), seed);
    layout.samples.assign(samples.begin(), samples.end());
    return layout;
}

struct Shape {
    const char *what;
    uint32_t width, height;
    bool alpha;
};

// Blocks are about 256 KiB of rows: 200 pixels make rows of a few hundred
// a block, 100000 pixels a row larger than a block.
const Shape Shapes[] = {
    {"one block", 7, 300, false},
    {"one block, alpha", 7, 300, true},
    {"many blocks", 200, 1000, false},
    {"many blocks, alpha", 200, 1000, true},
    {"rows past a block", 100000, 3, false},
    {"rows past a block, alpha", 100000, 3, true},
    {"a column", 1, 20000, false},
};

TEST(IsolatedBlocks, EveryShapeGivesTheBytesOfOurProcess) {
    unsigned seed = 1;
    for (const Shape &shape : Shapes) {
        ScratchDirectory dir;
        WritePng(dir / "in.png", VariedPng(shape.width, shape.height, shape.alpha, seed++));
        ProgramResult ours = RunRqSep({dir / "in.png", dir / "ours.png"});
        ProgramResult isolated = RunRqSep({"--isolate", dir / "in.png", dir / "isolated.png"});
        ASSERT_EQ(ours.exitStatus, 0) << shape.what << ": " << ours.err;
        ASSERT_EQ(isolated.exitStatus, 0) << shape.what << ": " << isolated.err;
        EXPECT_EQ(ReadFile(dir / "isolated.png"), ReadFile(dir / "ours.png")) << shape.what;
        EXPECT_NE(ReadPng(dir / "ours.png").pixels, ReadPng(dir / "in.png").pixels) << shape.what;
    }
}

// Rows fetched before the previous one is stored straddle the edges of
// the blocks; each must still get its own colour and alpha back.
TEST(IsolatedBlocks, AModuleFetchingAheadGetsEachRowBackAcrossBlocks) {
    unsigned seed = 20;
    for (const Shape &shape : Shapes) {
        ScratchDirectory dir;
        WritePng(dir / "in.png", VariedPng(shape.width, shape.height, shape.alpha, seed++));
        ProgramResult result = RunRqSep(
            {"--plugin", TestModule("fetches_a_row_ahead.so"), dir / "in.png", dir / "out.png"});
        ASSERT_EQ(result.exitStatus, 0) << shape.what << ": " << result.err;
        EXPECT_EQ(ReadPng(dir / "out.png").pixels, ReadPng(dir / "in.png").pixels) << shape.what;
    }
}

// Row 300 is inside the first block of a narrow image and inside the
// second of a wider one; either way the host refuses the call by name
// and writes nothing, as it would were the call the first.
TEST(IsolatedBlocks, AModuleMisbehavingMidwayFailsItsFileByName) {
    struct Case {
        const char *module;
        std::string what;
    } cases[] = {
        {"stores_a_row_twice_midway.so", "stored row 300 out of order, before row 301"},
        {"fetches_too_far_ahead_midway.so", "fetched row 304 with 4 rows not yet stored"},
    };
    for (const Case &c : cases) {
        for (const uint32_t width : {4u, 200u}) {
            ScratchDirectory in, out;
            WritePng(in / "in.png", VariedRgbPng(width, 1000, width));
            ProgramResult result =
                RunRqSep({"--plugin", TestModule(c.module), in / "in.png", out / "out.png"});
            EXPECT_EQ(result.exitStatus, 1) << c.module << width;
            EXPECT_EQ(result.err, "rq-sep: " + (in / "in.png") + ": the filter failed: plug-in " +
                                      c.module + " " + c.what + "\n")
                << width;
            EXPECT_EQ(out.Entries(), std::vector<std::string>{}) << c.module << width;
        }
    }
}

size_t ChunkLengthAt(const std::vector<uint8_t> &png, size_t at) {
    return size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 |
           png[at + 3];
}

// A PNG of incompressible rows, 200 pixels wide, with its image data
// damaged at about percent of the way through: at about that percent of
// its rows, once those before it are read.
std::vector<uint8_t> DamagedPng(const ScratchDirectory &dir, size_t percent) {
    WritePng(dir / "whole.png", VariedRgbPng(200, 1000, 11));
    std::vector<uint8_t> png = ReadFile(dir / "whole.png");
    std::vector<size_t> idats; // where each IDAT chunk starts
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + ChunkLengthAt(png, at))
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            idats.push_back(at);
    EXPECT_GT(idats.size(), 10u) << "too few IDAT chunks to damage one midway";
    const size_t at = idats[idats.size() * percent / 100], length = ChunkLengthAt(png, at);
    std::fill_n(&png[at + 8], std::min<size_t>(length, 64), uint8_t{0xff});
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, &png[at + 4], static_cast<uInt>(length + 4)));
    for (int i = 0; i < 4; ++i)
        png[at + 8 + length + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return png;
}

// The module's process may be anything the module made of it, the log of
// its calls included: a log longer than its room, even by one call, a
// call of no kind, a call for a row at either end of what its number can
// hold, or more stores than the block holds rows (one block of 2 rows of
// 20000 pixels, past which the host would read beyond the memory it
// shares), fails the file by the module's name, the host unharmed.
TEST(IsolatedBlocks, AModuleThatScribblesOnItsLogFailsItsFile) {
    const struct {
        const char *module, *what;
        uint32_t width = 4;
    } cases[] = {
        {"scribbles_a_long_log.so", "garbled its log of row calls"},
        {"scribbles_one_call_too_many.so", "garbled its log of row calls"},
        {"scribbles_a_call_of_no_kind.so", "garbled its log of row calls"},
        {"scribbles_the_lowest_row.so", "fetched row -2147483648 of an image of 3 rows"},
        {"scribbles_the_highest_row.so", "stored row 2147483647 of an image of 3 rows"},
        {"scribbles_more_stores_than_a_block.so", "garbled its log of row calls", 20000},
    };
    for (const auto &c : cases) {
        ScratchDirectory in, out;
        WritePng(in / "in.png", VariedRgbPng(c.width, 3, 5));
        ProgramResult result =
            RunRqSep({"--plugin", TestModule(c.module), in / "in.png", out / "out.png"});
        EXPECT_EQ(result.exitStatus, 1) << c.module;
        EXPECT_EQ(result.err, "rq-sep: " + (in / "in.png") + ": the filter failed: plug-in " +
                                  c.module + " " + c.what + "\n");
        EXPECT_EQ(out.Entries(), std::vector<std::string>{}) << c.module;
    }
}

// Random words written all the while over everything the module's
// process shares with the host, the log, its length and the rows: the
// host may refuse the file by the module's name or write what the module
// stored, whole, but never crash, hang or write part of a file, and the
// batch goes on.
TEST(IsolatedBlocks, AModuleScribblingOnAllItSharesFailsOnlyItsOwnFile) {
    const std::string module = "scribbles_on_all_it_shares.so";
    unsigned seed = 40;
    for (const Shape &shape : Shapes) {
        if (shape.width == 1) // the module behaves on a column
            continue;
        for (int run = 0; run < 3; ++run) {
            ScratchDirectory in, out;
            WritePng(in / "wide.png", VariedPng(shape.width, shape.height, shape.alpha, seed++));
            WritePng(in / "thin.png", VariedRgbPng(1, 5, seed++));
            ProgramResult result =
                RunRqSep({"--plugin", TestModule(module), "--plugin-timeout", "5", "-j", "1", "-q",
                          "-o", out.Path(), in / "wide.png", in / "thin.png"});
            if (result.exitStatus == 0) {
                EXPECT_EQ(result.err, "") << shape.what;
                EXPECT_EQ(out.Entries(), (std::vector<std::string>{"thin.png", "wide.png"}));
                const Decoded wide = ReadPng(out / "wide.png");
                EXPECT_EQ(wide.width, shape.width) << shape.what;
                EXPECT_EQ(wide.height, shape.height) << shape.what;
            } else {
                EXPECT_EQ(result.exitStatus, 1) << shape.what << ": " << result.err;
                const std::string failed =
                    "rq-sep: " + (in / "wide.png") + ": the filter failed: plug-in " + module + " ";
                EXPECT_EQ(result.err.compare(0, failed.size(), failed), 0)
                    << shape.what << ": " << result.err;
                EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
                EXPECT_EQ(out.Entries(), std::vector<std::string>{"thin.png"}) << shape.what;
            }
            if (FileExists(out / "thin.png")) {
                EXPECT_EQ(ReadPng(out / "thin.png").pixels, ReadPng(in / "thin.png").pixels);
            }
        }
    }
}

// The rows kept to blend at part strength are the file's own, read where
// the module cannot reach: a module that stores black rows while it
// writes white over the rows read ahead gets each channel halved, as the
// file has it, its alpha as it was.
TEST(IsolatedBlocks, PartStrengthBlendsTheFilesRowsWhateverTheModuleWritesOverThem) {
    unsigned seed = 60;
    for (const Shape &shape : Shapes) {
        if (shape.width == 1) // the module behaves on a column
            continue;
        ScratchDirectory dir;
        WritePng(dir / "in.png", VariedPng(shape.width, shape.height, shape.alpha, seed++));
        ProgramResult result = RunRqSep({"--plugin", TestModule("blackens_the_rows_ahead.so"),
                                         "--strength", "50", dir / "in.png", dir / "out.png"});
        ASSERT_EQ(result.exitStatus, 0) << shape.what << ": " << result.err;
        const Decoded in = ReadPng(dir / "in.png"), out = ReadPng(dir / "out.png");
        std::vector<uint8_t> halved = in.pixels;
        for (size_t i = 0; i < halved.size(); ++i)
            if (!shape.alpha || i % 4 != 3)
                halved[i] = static_cast<uint8_t>((halved[i] * 50 + 50) / 100);
        size_t wrong = 0;
        for (size_t i = 0; i < halved.size() && i < out.pixels.size(); ++i)
            wrong += halved[i] != out.pixels[i];
        EXPECT_EQ(out.pixels.size(), halved.size()) << shape.what;
        EXPECT_EQ(wrong, 0u) << shape.what;
    }
}

// A run goes on only as far as the module's calls take it: a process that
// asks for the host's answer with no call logged is refused at once,
// rather than answered for as long as it likes.
TEST(IsolatedBlocks, AProcessThatAsksForNothingFailsItsFile) {
    ScratchDirectory in, out;
    WritePng(in / "in.png", VariedRgbPng(4, 3, 6));
    ProgramResult result =
        RunRqSep({"--plugin", TestModule("asks_for_nothing.so"), in / "in.png", out / "out.png"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "rq-sep: " + (in / "in.png") +
                              ": the filter failed: plug-in asks_for_nothing.so sent its host a "
                              "message out of turn\n");
    EXPECT_EQ(out.Entries(), std::vector<std::string>{});
}

// The host answers a block of calls within --plugin-timeout: a process
// that logs its calls and says so but never takes the answers, which pile
// up on the socket until the host could give no more, fails its file as
// one that has stopped.
TEST(IsolatedBlocks, AProcessThatNeverHearsItsHostFailsItsFile) {
    ScratchDirectory in, out;
    WritePng(in / "in.png", VariedRgbPng(2, 50000, 7));
    ProgramResult result = RunRqSep({"--plugin", TestModule("never_hears_its_host.so"),
                                     "--plugin-timeout", "1", in / "in.png", out / "out.png"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "rq-sep: " + (in / "in.png") +
                              ": the filter failed: plug-in never_hears_its_host.so made no "
                              "progress for 1 second (--plugin-timeout) before it finished the "
                              "image\n");
    EXPECT_EQ(out.Entries(), std::vector<std::string>{});
}

// Rows are read ahead of the module's fetches, but a file damaged midway
// fails where it does with the module in our process: same message, no
// output.
TEST(IsolatedBlocks, AFileDamagedMidwayFailsAsInOurProcess) {
    ScratchDirectory dir;
    WriteFile(dir / "damaged.png", DamagedPng(dir, 36));
    ProgramResult ours = RunRqSep({dir / "damaged.png", dir / "ours.png"});
    ProgramResult isolated = RunRqSep({"--isolate", dir / "damaged.png", dir / "isolated.png"});
    EXPECT_EQ(ours.exitStatus, 1) << ours.err;
    EXPECT_NE(ours.err.find("corrupt or truncated image"), std::string::npos) << ours.err;
    EXPECT_EQ(isolated.exitStatus, ours.exitStatus);
    EXPECT_EQ(isolated.err, ours.err);
    EXPECT_FALSE(FileExists(dir / "ours.png"));
    EXPECT_FALSE(FileExists(dir / "isolated.png"));
}

// Damage inside the block of rows that holds row 300 fails the file only
// where the rows run out: a module that misbehaves at row 300 is named
// first, as it would be were each row read when fetched; damage before
// row 300 fails the file as it does with our module.
TEST(IsolatedBlocks, AFileDamagedMidwayFailsOnlyWhereItsRowsRunOut) {
    const std::string module = "stores_a_row_twice_midway.so";
    const struct {
        size_t percent; // of the image data, about as much of its rows
        bool moduleFirst;
    } damages[] = {{36, true}, {25, false}};
    for (const auto &damage : damages) {
        ScratchDirectory dir;
        WriteFile(dir / "damaged.png", DamagedPng(dir, damage.percent));
        ProgramResult ours = RunRqSep({dir / "damaged.png", dir / "ours.png"});
        ProgramResult result =
            RunRqSep({"--plugin", TestModule(module), dir / "damaged.png", dir / "out.png"});
        EXPECT_EQ(result.exitStatus, 1) << damage.percent;
        if (damage.moduleFirst)
            EXPECT_EQ(result.err, "rq-sep: " + (dir / "damaged.png") +
                                      ": the filter failed: plug-in " + module +
                                      " stored row 300 out of order, before row 301\n")
                << damage.percent;
        else
            EXPECT_EQ(result.err, ours.err) << damage.percent;
        EXPECT_FALSE(FileExists(dir / "out.png")) << damage.percent;
    }
}

// A quarter of a million rows of one pixel once took the two processes
// about 15 s, two messages a row; a block at a time it is well under a
// second. The bound only catches a return to paying per row.
TEST(IsolatedBlocks, ATallColumnIsNotPaidForRowByRow) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", VariedRgbPng(1, 1u << 18, 9));
    ProgramResult ours = RunRqSep({dir / "in.png", dir / "ours.png"});
    const auto start = std::chrono::steady_clock::now();
    ProgramResult isolated = RunRqSep({"--isolate", dir / "in.png", dir / "isolated.png"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(ours.exitStatus, 0) << ours.err;
    ASSERT_EQ(isolated.exitStatus, 0) << isolated.err;
    EXPECT_EQ(ReadFile(dir / "isolated.png"), ReadFile(dir / "ours.png"));
    EXPECT_LT(seconds, 60.0);
}

} // namespace
