// Every kind of broken input gets one clear line naming the file and exit
// status 1, and leaves nothing behind: no output, no temporary file.
#include "damaged_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <map>
#include <set>

namespace {

// Goes through a file in the scratch directory to get real encoded bytes, which the cases then cut
// or alter. The file good.png stays behind there.
std::vector<uint8_t> GoodPng(const ScratchDirectory &dir, uint32_t width = 20,
                             uint32_t height = 20) {
    WritePng(dir / "good.png", VariedRgbPng(width, height, 1));
    return ReadFile(dir / "good.png");
}

std::vector<uint8_t> CmykJpeg(const ScratchDirectory &dir) {
    WriteCmykJpeg(dir / "cmyk.jpg", 16, 16);
    return ReadFile(dir / "cmyk.jpg");
}

std::vector<uint8_t> ManyScans(const ScratchDirectory &dir) {
    WriteProgressiveJpeg(dir / "scans.jpg", 16, 16, VariedBytes(3 * 16 * 16, 6), true);
    return ReadFile(dir / "scans.jpg");
}

// The same, its first scan's data made bytes 0xFF that no Huffman code
// starts with: decoding it fails at once, so only a refusal that comes
// before any decoding speaks of the scans.
std::vector<uint8_t> ManyScansFirstDamaged(const ScratchDirectory &dir) {
    std::vector<uint8_t> jpeg = ManyScans(dir);
    // Starts behind the two-byte start-of-image marker. A segment is 0xFF, its marker and a
    // big-endian length that counts its own two bytes but not the marker, so a length of 00 10
    // moves the walk on by 18. The at() calls throw if no scan is found, instead of reading past
    // the end.
    size_t at = 2;
    while (!(jpeg.at(at) == 0xFF && jpeg.at(at + 1) == 0xDA))
        at += 2 + (size_t{jpeg.at(at + 2)} << 8 | jpeg.at(at + 3));
    // Steps over the scan's own header, which has to stay intact, to the first byte of its coded
    // data.
    at += 2 + (size_t{jpeg.at(at + 2)} << 8 | jpeg.at(at + 3));
    // In coded data 0xFF is followed by 0x00 to show that it is no marker, so these pairs read as
    // data bytes of 0xFF. A pair that is a real marker ends the loop.
    for (; at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] != 0x00); at += 2) {
        jpeg[at] = 0xFF;
        jpeg[at + 1] = 0x00;
    }
    return jpeg;
}

// The same behind a comment longer than the walk reads at once, so that
// skipping it runs past what was read.
std::vector<uint8_t> ManyScansFirstDamagedAfterALongComment(const ScratchDirectory &dir) {
    std::vector<uint8_t> jpeg = ManyScansFirstDamaged(dir);
    // A comment marker and the largest length a segment can state, 65535. As the length counts its
    // own two bytes but not the marker, the whole segment is 2 + 65535 bytes, of which 65533 are
    // filler.
    std::vector<uint8_t> comment = {0xFF, 0xFE, 0xFF, 0xFF};
    comment.resize(2 + 0xFFFF, 'c');
    // Offset 2 is just behind the start-of-image marker, so the comment comes before the other
    // segments and the walk meets it first.
    jpeg.insert(jpeg.begin() + 2, comment.begin(), comment.end());
    return jpeg;
}

// Two colours, and a pixel that names a third.
std::vector<uint8_t> IndexPastPalette(const ScratchDirectory &dir) {
    // Eight indices in rows of four: the second row is 1, 0, 5, 0, so the bad index is at pixel 2
    // of row 1, both counted from zero as in the message expected. The six palette bytes make two
    // colours.
    PngLayout layout{4, 2, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1, 0, 1, 1, 0, 5, 0}};
    layout.palette = {255, 0, 0, 10, 200, 30};
    WritePng(dir / "palette.png", layout);
    return ReadFile(dir / "palette.png");
}

std::vector<uint8_t> GoodJpeg(const ScratchDirectory &dir) {
    WriteJpeg(dir / "good.jpg", 32, 32, VariedBytes(3 * 32 * 32, 2));
    return ReadFile(dir / "good.jpg");
}

// One broken input and the failure it must give. The last two fields have defaults, so that most
// rows need only a name, the bytes and a reason.
struct BadCase {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string reason; // what the message says after the file's name
    // Placed before the two file names on the command line.
    std::vector<std::string> options = {};
    // Its extension picks the output format, which matters for the rows that test a format's
    // largest side.
    std::string output = "out.png";
};

// Reasons are matched as the start of what follows the file's name, so the program may add detail
// after them.
const char NotAnImage[] = "not an image rq-sep reads: PNG, JPEG, BMP, TIFF or WebP";
const char PastTheEnd[] = "corrupt or truncated image: a chunk runs past the end of the file";
const char JpegEndsEarly[] = "corrupt or truncated image: Premature end of JPEG file";

std::vector<BadCase> BadCases(const ScratchDirectory &dir) {
    // Both good files are made once and the rows work on these bytes. The PNG is 20 x 20, which is
    // why a cap of 399 pixels refuses it by a single pixel.
    std::vector<uint8_t> png = GoodPng(dir), jpeg = GoodJpeg(dir);
    // The PNG offsets follow from its layout: 8 bytes of signature, then IHDR with 4 of length, 4
    // of type and 13 of data, so its CRC begins at 29. A cut at 20 therefore falls inside IHDR's
    // data, and one 6 bytes before the end leaves half of the 12-byte IEND chunk. Some rows raise
    // --max-pixels so that a later limit is the one to speak: 800000000 x 1 and 40000 x 30000 are
    // both over the default cap of 268435456.
    return {
        {"empty.png", {}, "empty file"},
        {"text.png", {'h', 'e', 'l', 'l', 'o', '\n'}, NotAnImage},
        {"signature-only.png", Cut(png, 8), "corrupt or truncated image: the file ends early"},
        {"cut-in-header.png", Cut(png, 20), PastTheEnd},
        {"cut-in-data.png", Cut(png, png.size() / 2), PastTheEnd},
        {"cut-before-end.png", Cut(png, png.size() - 6),
         "corrupt or truncated image: the file ends early"},
        {"bad-header-crc.png", Flipped(png, 29, 1), "corrupt or truncated image: IHDR: CRC error"},
        {"flipped-data.png", Flipped(png, png.size() / 2, 16),
         "corrupt or truncated image: bad adaptive filter value"},
        {"huge.png", WithPngSize(png, 100000, 100000),
         "image too large: 100000 x 100000 is over the cap of 268435456 pixels"},
        {"over-cap.png",
         WithPngSize(png, 20, 20),
         "image too large: 20 x 20 is over the cap of 399 pixels",
         {"--max-pixels", "399"}},
        {"too-wide.png",
         WithPngSize(png, 800000000, 1),
         "image too large: rows of 800000000 pixels are too wide for the plug-in",
         {"--max-pixels", "1000000000000"}},
        {"zero-width.png", WithPngSize(png, 0, 20),
         "corrupt or truncated image: Invalid IHDR data"},
        {"claims-2gib-chunk.png", ClaimingHugeChunk(png), PastTheEnd},
        {"cut-in-header.jpg", Cut(jpeg, 30), JpegEndsEarly},
        {"cut-in-data.jpg", Cut(jpeg, jpeg.size() / 2), JpegEndsEarly},
        {"flipped-data.jpg", Flipped(jpeg, jpeg.size() - 200, 40),
         "corrupt or truncated image: Corrupt JPEG data"},
        {"huge.jpg", WithJpegSize(jpeg, 65000, 65000),
         "image too large: 65000 x 65000 is over the cap of 268435456 pixels"},
        {"ink.jpg", CmykJpeg(dir), "unsupported image: CMYK JPEG"},
        {"index-past-palette.png", IndexPastPalette(dir),
         "corrupt or truncated image: pixel 2 of row 1 has palette index 5, past the palette of 2"},
        {"twelve-bit.jpg", WithJpegPrecision(jpeg, 12), "unsupported image: 12-bit samples"},
        {"many-scans.jpg", ManyScans(dir), "unsupported image: too many scans (more than 500)"},
        {"many-scans-first-damaged.jpg", ManyScansFirstDamaged(dir),
         "unsupported image: too many scans (more than 500)"},
        {"many-scans-after-long-comment.jpg", ManyScansFirstDamagedAfterALongComment(dir),
         "unsupported image: too many scans (more than 500)"},
        // refused before a pixel is decoded: the data for 70000 x 10 is not there
        {"wider-than-jpeg.png",
         WithPngSize(png, 70000, 10),
         "image too large: JPEG holds at most 65,500 pixels a side, not 70000 x 10",
         {},
         "out.jpg"},
        // each output format's largest side, one pixel past it
        {"past-jpeg-side.png",
         WithPngSize(png, 65501, 10),
         "image too large: JPEG holds at most 65,500 pixels a side, not 65501 x 10",
         {},
         "out.jpg"},
        {"past-webp-side.png",
         WithPngSize(png, 10, 16384),
         "image too large: WebP holds at most 16,383 pixels a side, not 10 x 16384",
         {},
         "out.webp"},
        {"past-bmp-file-size.png",
         WithPngSize(png, 40000, 30000),
         "image too large: a BMP file holds at most 4 GiB of pixels",
         {"--max-pixels", "2000000000"},
         "out.bmp"},
    };
}

// Runs one case and checks all that a clean failure promises. The cases may share a directory,
// since each input is written under its own name and an output left behind is itself a failure.
void ExpectCleanFailure(const ScratchDirectory &dir, const BadCase &c) {
    WriteFile(dir / c.name, c.bytes);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(dir / c.name);
    arguments.push_back(dir / c.output);
    ProgramResult result = RunRqSep(arguments);

    EXPECT_EQ(result.exitStatus, 1) << c.name << ": " << result.err;
    const std::string line = "rq-sep: " + (dir / c.name) + ": " + c.reason;
    // Finding the line at position 0 means the output starts with it; together with the count of
    // one newline below, nothing else may be printed before or after it.
    EXPECT_EQ(result.err.rfind(line, 0), 0u) << "expected: " << line << "\ngot: " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(FileExists(dir / c.output)) << c.name;
    // The input is read back, because a failed run may not alter it either.
    EXPECT_EQ(ReadFile(dir / c.name), c.bytes) << c.name << ": the input changed";
    // Looks for the prefix of temporary names instead of an empty directory, as the good files and
    // the inputs are rightly still there.
    for (const std::string &entry : dir.Entries())
        EXPECT_NE(entry.rfind(".rq-sep-", 0), 0u) << c.name << " left " << entry;
}

TEST(BadInput, FailsCleanlyAndLeavesNothingBehind) {
    ScratchDirectory dir;
    for (const BadCase &c : BadCases(dir))
        ExpectCleanFailure(dir, c);
}

// A pipe cannot be walked ahead: its scans are counted as they are decoded.
TEST(BadInput, ManyScansThroughAPipeAreRefusedToo) {
    ScratchDirectory dir;
    // The undamaged file is used on purpose: with its first scan broken, decoding would fail
    // before enough scans had been counted.
    WriteFile(dir / "scans.jpg", ManyScans(dir));
    RunOptions piped;
    // The file is fed to standard input, which the argument "-" names as the input.
    piped.pipedInput = dir / "scans.jpg";
    ProgramResult result = RunRqSep({"-", dir / "out.jpg"}, piped);
    EXPECT_EQ(result.exitStatus, 1);
    // Only the reason is searched for, as there is no file name of the input to expect in the
    // line.
    EXPECT_NE(result.err.find("too many scans (more than 500)"), std::string::npos) << result.err;
    EXPECT_FALSE(FileExists(dir / "out.jpg"));
}

TEST(BadInput, MissingFileIsNamed) {
    ScratchDirectory dir;
    ProgramResult result = RunRqSep({dir / "nowhere.png", dir / "out.png"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("nowhere.png: cannot open: No such file"), std::string::npos)
        << result.err;
    // Nothing was written here before the run, so the directory must still be completely empty.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

// A failed run in place must leave the original exactly as it was.
TEST(BadInput, FailureInPlaceKeepsTheInput) {
    ScratchDirectory dir;
    std::vector<uint8_t> broken = Cut(GoodPng(dir), 300);
    WriteFile(dir / "a.png", broken);
    // Input and output are one path, so any write before the failure would show in the bytes
    // compared below.
    EXPECT_EQ(RunRqSep({dir / "a.png", dir / "a.png"}).exitStatus, 1);
    EXPECT_EQ(ReadFile(dir / "a.png"), broken);
}

// Every file in the folder of malformed inputs must fail cleanly, with the
// reason given here; a file added there without a reason fails the test.
const std::map<std::string, std::string> MalformedReasons = {
    {"bad-filter-byte.png", "corrupt or truncated image: bad adaptive filter value"},
    {"bad-interlace-method.png", "corrupt or truncated image: Invalid IHDR data"},
    {"bit-depth-3.png", "corrupt or truncated image: Invalid IHDR data"},
    {"bmp.bmp", "unsupported image: a BMP header of 0 bytes"},
    {"chunk-length-huge.png", "corrupt or truncated image: a chunk runs past the end of the file"},
    {"gif.gif", NotAnImage},
    {"height-2-31.png", "corrupt or truncated image: PNG unsigned integer out of range"},
    {"idat-not-zlib.png", "corrupt or truncated image: IDAT: incorrect header check"},
    {"idat-too-short.png", "corrupt or truncated image: Not enough image data"},
    {"ihdr-not-first.png", "corrupt or truncated image: IDAT: Missing IHDR before IDAT"},
    {"marker-length-past-end.jpg", "corrupt or truncated image: Premature end of JPEG file"},
    {"no-idat.png", "corrupt or truncated image: IEND: out of place"},
    {"palette-without-plte.png", "corrupt or truncated image: IDAT: Missing PLTE before IDAT"},
    {"sof-zero-components.jpg", "corrupt or truncated image: Empty JPEG image (DNL not supported)"},
    {"sof-zero-height.jpg", "corrupt or truncated image: Empty JPEG image (DNL not supported)"},
    {"soi-eoi-only.jpg", "corrupt or truncated image: JPEG datastream contains no image"},
    {"soi-only.jpg", "corrupt or truncated image: Premature end of JPEG file"},
    {"unknown-colour-type.png", "corrupt or truncated image: Invalid IHDR data"},
};

TEST(BadInput, MalformedFolderFailsCleanly) {
    ScratchDirectory dir;
    // Holds only names that have a reason, so comparing sizes at the end is enough to tell whether
    // a listed file was never met.
    std::set<std::string> seen;
    for (const auto &entry : std::filesystem::directory_iterator(RQ_SEP_MALFORMED_DIR)) {
        std::string name = entry.path().filename().string();
        auto reason = MalformedReasons.find(name);
        // An unknown file is reported and skipped, so the rest of the folder is still checked in
        // the same run.
        if (reason == MalformedReasons.end()) {
            ADD_FAILURE() << name << " has no expected reason";
            continue;
        }
        // The bytes are copied into the scratch directory under the same name, so the program
        // never runs on the folder's own files. Without options or an output given, the case uses
        // the defaults and writes to out.png.
        ExpectCleanFailure(dir, {name, ReadFile(entry.path().string()), reason->second});
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), MalformedReasons.size())
        << "files missing from " << RQ_SEP_MALFORMED_DIR;
}

} // namespace
