// A kept chunk that is not laid out as PNG defines it is dropped, with a
// warning, instead of being copied into an output readers reject; the
// well-formed ones beside it are kept.
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>

namespace {

// Takes a std::string so that data can hold NULs: callers pass an explicit length wherever one is
// embedded, since a bare literal would end at the first.
std::vector<uint8_t> Bytes(const std::string &text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(MalformedChunk, EachIsDroppedWithAWarningAndTheRestKept) {
    ScratchDirectory dir;
    // Eight numbers of four bytes each, the size PNG sets for cHRM.
    const PngChunk kept = {"cHRM", std::vector<uint8_t>(32, 7)};
    // The cases break lengths (a pHYs of 7 bytes, not 9), values (an sRGB intent of 4, where 3 is
    // the largest) and text layouts (a missing NUL, an empty keyword, a zTXt compression method of
    // 1, where only 0 is defined).
    const PngChunk cases[] = {
        {"gAMA", {}},
        {"gAMA", {0, 0, 0, 0}},
        {"pHYs", {0, 0, 0x2E, 0x23, 0, 0, 0x2E}},
        {"pHYs", {0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 2}},
        {"sRGB", {4}},
        {"cHRM", std::vector<uint8_t>(31, 7)},
        {"cICP", {1, 13, 0}},
        {"eXIf", Bytes("not a TIFF structure")},
        {"iCCP", Bytes(std::string("no method\0", 10))},
        {"tEXt", Bytes("Comment without its NUL")},
        {"tEXt", Bytes(std::string("\0a keyword of nothing", 21))},
        {"zTXt", Bytes(std::string("Comment\0\1", 9))},
        {"iTXt", Bytes(std::string("Comment\0\0\0no language's end", 27))},
    };
    for (const PngChunk &bad : cases) {
        const std::string name = bad.type + " of " + std::to_string(bad.data.size()) + " bytes";
        PngLayout layout{4, 4, PNG_COLOR_TYPE_RGB};
        layout.samples.assign(48, 120);
        // The good chunk comes first, so dropping the bad one must not take back what was already
        // kept. For the 31-byte cHRM, both are of the same type.
        layout.chunks = {kept, bad};
        WritePng(dir / "in.png", layout);
        ProgramResult result = RunRqSep({dir / "in.png", dir / "out.png"});
        ASSERT_EQ(result.exitStatus, 0) << name << ": " << result.err;
        // The whole of standard error is compared, so a second warning, or one about the good
        // cHRM, fails the case too.
        EXPECT_EQ(result.err, "rq-sep: " + dir / "in.png" +
                                  ": warning: left out of the metadata: a malformed " + bad.type +
                                  " chunk\n")
            << name;
        EXPECT_EQ(PngChunksOf(ReadFile(dir / "out.png")), std::vector<PngChunk>{kept}) << name;
    }
}

// The accepting side of the same checks: values at their limits must pass through without a
// warning, unchanged and in their order.
TEST(MalformedChunk, WellFormedEdgesAreKept) {
    ScratchDirectory dir;
    const std::vector<PngChunk> chunks = {
        {"sRGB", {3}},
        {"pHYs", {0, 0, 0, 1, 0, 0, 0, 2, 0}},
        {"tEXt", Bytes(std::string(79, 'k') + std::string("\0", 1))}, // longest keyword, no text
        {"iTXt", Bytes(std::string("Comment\0\0\0en\0Kommentti\0text", 27))},
        {"eXIf", TestExif()},
    };
    PngLayout layout{4, 4, PNG_COLOR_TYPE_RGB};
    layout.samples.assign(48, 120);
    layout.chunks = chunks;
    WritePng(dir / "in.png", layout);
    ProgramResult result = RunRqSep({dir / "in.png", dir / "out.png"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(PngChunksOf(ReadFile(dir / "out.png")), chunks);
}

// The same empty gAMA that draws a warning when metadata is kept: with --strip nothing would be
// copied, so there is nothing to report.
TEST(MalformedChunk, StripDropsItSilently) {
    ScratchDirectory dir;
    PngLayout layout{4, 4, PNG_COLOR_TYPE_RGB};
    layout.samples.assign(48, 120);
    layout.chunks = {{"gAMA", {}}};
    WritePng(dir / "in.png", layout);
    ProgramResult result = RunRqSep({"--strip", dir / "in.png", dir / "out.png"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

// A chunk named critical that no PNG version defines holds something the
// image cannot be read without: refused, whether or not its neighbours
// are kept; an unknown ancillary one is dropped and the image toned.
TEST(MalformedChunk, AnUnknownCriticalChunkIsRefusedAndAnAncillaryOneDropped) {
    // Bit 5 of a chunk type's first letter marks it ancillary: A is 0x41, critical, and a is 0x61.
    const struct {
        const char *name;
        int exitStatus;
    } cases[] = {{"ABCD", 1}, {"abCD", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that an output found or missing below can only be this
        // run's.
        ScratchDirectory dir;
        PngLayout layout{4, 4, PNG_COLOR_TYPE_RGB};
        layout.samples.assign(48, 120);
        layout.chunks = {{c.name, {1, 2, 3}}};
        WritePng(dir / "in.png", layout);
        ProgramResult result = RunRqSep({dir / "in.png", dir / "out.png"});
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        if (c.exitStatus != 0) {
            // The message must name the chunk, so that a failure for some other reason does not
            // pass as this refusal.
            EXPECT_NE(result.err.find("ABCD: unhandled critical chunk"), std::string::npos)
                << result.err;
            EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
        } else {
            // PngChunksOf does not list the image's own chunks, so an empty result means that abCD
            // was dropped and nothing was added.
            EXPECT_TRUE(PngChunksOf(ReadFile(dir / "out.png")).empty());
        }
    }
}

} // namespace
