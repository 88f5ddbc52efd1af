// rq-sep --hald-clut: the identity table laid out as Hald tables are, the
// filter's closed form over it at every colour, and the refusals.
#include "expected_sepia.h"
#include "image_files.h"
#include "partial_tone.h"
#include "program_directory.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The identity of a level as its blue, green, red pixels: red steps
// fastest, then green, then blue.
std::vector<uint8_t> Identity(const std::vector<uint8_t> &values) {
    const size_t steps = values.size();
    std::vector<uint8_t> pixels;
    for (size_t blue = 0; blue < steps; ++blue)
        for (size_t green = 0; green < steps; ++green)
            for (size_t red = 0; red < steps; ++red)
                pixels.insert(pixels.end(), {values[blue], values[green], values[red]});
    return pixels;
}

std::vector<uint8_t> EveryValue() {
    std::vector<uint8_t> values(256);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<uint8_t>(i);
    return values;
}

Decoded Written(const std::vector<std::string> &arguments, const std::string &path) {
    ProgramResult result = RunRqSep(arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return ReadPng(path);
}

TEST(HaldClut, IsTheIdentityAtNoStrength) {
    ScratchDirectory scratch;
    const struct {
        int level;
        std::vector<uint8_t> values; // each step's value, c * 255 / (steps - 1) rounded
    } cases[] = {
        {2, {0, 85, 170, 255}},
        {3, {0, 32, 64, 96, 128, 159, 191, 223, 255}},
        {16, EveryValue()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        const Decoded table =
            Written({"--strength", "0", "--hald-clut", std::to_string(c.level), scratch / "id.png"},
                    scratch / "id.png");
        const uint32_t side = static_cast<uint32_t>(c.level * c.level * c.level);
        EXPECT_EQ(table.width, side);
        EXPECT_EQ(table.height, side);
        EXPECT_EQ(table.channels, 3);
        EXPECT_TRUE(table.pixels == Identity(c.values));
    }
}

TEST(HaldClut, OfLevel16IsTheFilterAtEveryColour) {
    ScratchDirectory scratch;
    Decoded identity;
    identity.width = identity.height = 4096;
    identity.channels = 3;
    identity.pixels = Identity(EveryValue());
    EXPECT_TRUE(
        IsSepiaOf(Written({"--hald-clut", "16", scratch / "t.png"}, scratch / "t.png"), identity));

    // at part strength, the blend rq-sep applies to any image
    const Decoded blended =
        Written({"--strength", "37", "--hald-clut=16", scratch / "b.png"}, scratch / "b.png");
    const std::vector<uint8_t> toned = Sepia(identity.pixels, 3);
    std::vector<uint8_t> want(toned.size());
    for (size_t i = 0; i < want.size(); ++i)
        want[i] = PartialTone(identity.pixels[i], toned[i], 37);
    EXPECT_TRUE(blended.pixels == want);
}

TEST(HaldClut, RefusesWhatWouldNotBeOneExactTable) {
    const struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"--hald-clut", "1", "t.png"}, "--hald-clut takes a level from 2 to 16, not '1'"},
        {{"--hald-clut", "17", "t.png"}, "--hald-clut takes a level from 2 to 16, not '17'"},
        {{"--hald-clut", "16"}, "--hald-clut takes the one FILE to write"},
        {{"--hald-clut", "16", "a.png", "b.png"}, "--hald-clut takes the one FILE to write"},
        {{"--hald-clut", "16", "-"}, "--hald-clut writes a file, not standard output"},
        {{"--hald-clut", "16", "-o", "dir", "t.png"}, "--hald-clut writes one FILE, not a batch"},
        {{"--hald-clut", "16", "table"},
         "cannot tell a format from 'table'; name it with --format"},
        {{"--hald-clut", "16", "t.jpg"},
         "a Hald CLUT in JPEG would lose the filter's values: write PNG, BMP, TIFF or, with "
         "--webp-lossless, WebP"},
        {{"--hald-clut", "16", "--format", "webp", "table"},
         "a Hald CLUT in WebP would lose the filter's values: write PNG, BMP, TIFF or, with "
         "--webp-lossless, WebP"},
    };
    ScratchDirectory scratch;
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.arguments)
            shown += " " + a;
        RunOptions options;
        options.workingDirectory = scratch.Path();
        ProgramResult result = RunRqSep(c.arguments, options);
        EXPECT_EQ(result.exitStatus, 2) << shown;
        EXPECT_EQ(result.err, "rq-sep: " + std::string(c.message) +
                                  "\nTry 'rq-sep --help' for more information.\n")
            << shown;
        EXPECT_TRUE(scratch.Entries().empty()) << shown;
    }
}

TEST(HaldClut, WritesEveryLosslessFormat) {
    ScratchDirectory scratch;
    for (const char *name : {"t.bmp", "t.tif"}) {
        SCOPED_TRACE(name);
        ProgramResult result = RunRqSep({"--hald-clut", "4", scratch / name});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        // read back through rq-sep itself at no strength, into PNG
        result = RunRqSep({"--strength", "0", scratch / name, scratch / "back.png"});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_TRUE(ReadPng(scratch / "back.png").pixels ==
                    Written({"--hald-clut", "4", scratch / "t.png"}, scratch / "t.png").pixels);
    }
    ProgramResult webp = RunRqSep({"--webp-lossless", "--hald-clut", "2", scratch / "t.webp"});
    EXPECT_EQ(webp.exitStatus, 0) << webp.err;
    EXPECT_TRUE(FileExists(scratch / "t.webp"));
}

struct PlaceCase {
    const char *name;
    const char *script; // run in a scratch folder, rq-sep as $0
    int exitStatus;
    const char *message;   // in the error output
    const char *holding;   // the file the table reaches, if any
    fs::file_type kept;    // what t is afterwards
    const char *left = ""; // what a file left as it was still holds
};

// Written where an image's output would be: a device, FIFO or socket in
// order and left what it is, a link's target, an existing file under -n
// left alone.
TEST(HaldClut, IsWrittenWhereAnImagesOutputWouldBe) {
    const PlaceCase cases[] = {
        {"a full device, as /dev/full", "mknod t c 1 7 && \"$0\" --hald-clut 2 --format png t", 1,
         "No space left on device", nullptr, fs::file_type::character},
        {"a link",
         "printf old > target.png && ln -s target.png t && \"$0\" --hald-clut 2 --format png t", 0,
         "", "target.png", fs::file_type::symlink},
        {"an existing file under -n", "printf old > t && \"$0\" -n --hald-clut 2 --format png t", 0,
         "rq-sep: t exists; skipped", nullptr, fs::file_type::regular, "old"},
        // last: a table that replaced the FIFO would leave the reader no table to read
        {"a FIFO",
         "mkfifo t && { cat t > got & } && \"$0\" --hald-clut 2 --format png t; s=$?; "
         "[ -p t ] || kill $!; wait; exit $s",
         0, "", "got", fs::file_type::fifo},
    };
    ScratchDirectory reference;
    const Decoded table = Written({"--hald-clut", "2", reference / "t.png"}, reference / "t.png");
    for (const PlaceCase &c : cases) {
        ScratchDirectory scratch;
        RunOptions shell;
        shell.program = "/bin/sh";
        shell.workingDirectory = scratch.Path();
        shell.timeLimitSeconds = 20;
        const ProgramResult result =
            RunRqSep({"-c", c.script, ProgramDirectory() + "rq-sep"}, shell);
        const fs::file_type kept = fs::symlink_status(scratch / "t").type();
        if (c.kept == fs::file_type::character && kept == fs::file_type::not_found)
            continue; // no device can be made here
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(kept, c.kept) << c.name;
        if (c.holding) {
            EXPECT_TRUE(ReadPng(scratch / c.holding).pixels == table.pixels) << c.name;
        }
        if (*c.left) {
            EXPECT_EQ(Slurp(scratch / "t"), c.left) << c.name;
        }
    }
}

} // namespace
