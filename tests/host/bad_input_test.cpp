// Every kind of broken input gets one clear line naming the file and exit
// status 1, and leaves nothing behind: no output, no temporary file.
#include "damaged_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::vector<uint8_t> GoodPng(const ScratchDirectory &dir, uint32_t width = 20,
                             uint32_t height = 20) {
    WritePng(dir / "good.png", VariedRgbPng(width, height, 1));
    return ReadFile(dir / "good.png");
}

std::vector<uint8_t> CmykJpeg(const ScratchDirectory &dir) {
    WriteCmykJpeg(dir / "cmyk.jpg", 16, 16);
    return ReadFile(dir / "cmyk.jpg");
}

std::vector<uint8_t> GoodJpeg(const ScratchDirectory &dir) {
    WriteJpeg(dir / "good.jpg", 32, 32, VariedBytes(3 * 32 * 32, 2));
    return ReadFile(dir / "good.jpg");
}

struct BadCase {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string reason; // part of the message
    std::vector<std::string> options = {};
};

std::vector<BadCase> BadCases(const ScratchDirectory &dir) {
    std::vector<uint8_t> png = GoodPng(dir), jpeg = GoodJpeg(dir);
    return {
        {"empty.png", {}, "empty file"},
        {"text.png", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a PNG or JPEG"},
        {"signature-only.png", Cut(png, 8), "corrupt"},
        {"cut-in-header.png", Cut(png, 20), "corrupt"},
        {"cut-in-data.png", Cut(png, png.size() / 2), "corrupt"},
        {"cut-before-end.png", Cut(png, png.size() - 6), "corrupt"},
        {"bad-header-crc.png", Flipped(png, 29, 1), "corrupt"},
        {"flipped-data.png", Flipped(png, png.size() / 2, 16), "corrupt"},
        {"huge.png", WithPngSize(png, 100000, 100000), "too large"},
        {"over-cap.png", WithPngSize(png, 20, 20), "too large", {"--max-pixels", "399"}},
        {"too-wide.png",
         WithPngSize(png, 800000000, 1),
         "too wide",
         {"--max-pixels", "1000000000000"}},
        {"zero-width.png", WithPngSize(png, 0, 20), "corrupt"},
        {"claims-2gib-chunk.png", ClaimingHugeChunk(png), "a chunk runs past the end of the file"},
        {"cut-in-header.jpg", Cut(jpeg, 30), "corrupt"},
        {"cut-in-data.jpg", Cut(jpeg, jpeg.size() / 2), "corrupt"},
        {"flipped-data.jpg", Flipped(jpeg, jpeg.size() - 200, 40), "corrupt"},
        {"huge.jpg", WithJpegSize(jpeg, 65000, 65000), "too large"},
        {"ink.jpg", CmykJpeg(dir), "unsupported image: CMYK JPEG"},
    };
}

void ExpectCleanFailure(const ScratchDirectory &dir, const BadCase &c) {
    WriteFile(dir / c.name, c.bytes);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(dir / c.name);
    arguments.push_back(dir / "out.png");
    ProgramResult result = RunRqSep(arguments);

    EXPECT_EQ(result.exitStatus, 1) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.name), std::string::npos) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(FileExists(dir / "out.png")) << c.name;
    EXPECT_EQ(ReadFile(dir / c.name), c.bytes) << c.name << ": the input changed";
    for (const std::string &entry : dir.Entries())
        EXPECT_NE(entry.rfind(".rq-sep-", 0), 0u) << c.name << " left " << entry;
}

TEST(BadInput, FailsCleanlyAndLeavesNothingBehind) {
    ScratchDirectory dir;
    for (const BadCase &c : BadCases(dir))
        ExpectCleanFailure(dir, c);
}

TEST(BadInput, MissingFileIsNamed) {
    ScratchDirectory dir;
    ProgramResult result = RunRqSep({dir / "nowhere.png", dir / "out.png"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("nowhere.png: cannot open: No such file"), std::string::npos)
        << result.err;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

// A failed run in place must leave the original exactly as it was.
TEST(BadInput, FailureInPlaceKeepsTheInput) {
    ScratchDirectory dir;
    std::vector<uint8_t> broken = Cut(GoodPng(dir), 300);
    WriteFile(dir / "a.png", broken);
    EXPECT_EQ(RunRqSep({dir / "a.png", dir / "a.png"}).exitStatus, 1);
    EXPECT_EQ(ReadFile(dir / "a.png"), broken);
}

// Every file in the folder of malformed inputs must fail cleanly.
TEST(BadInput, MalformedFolderFailsCleanly) {
    ScratchDirectory dir;
    int seen = 0;
    for (const auto &entry : std::filesystem::directory_iterator(RQ_SEP_MALFORMED_DIR)) {
        std::string name = entry.path().filename().string();
        ExpectCleanFailure(dir, {name, ReadFile(entry.path().string()), "rq-sep"});
        ++seen;
    }
    EXPECT_GT(seen, 0) << "no malformed files in " << RQ_SEP_MALFORMED_DIR;
}

} // namespace
