// A file keeps at most 64 MiB of metadata: what is past it is left out
// with a warning naming it, the image and the rest still written, and what
// is kept is counted in the file's reservation, so that many large chunks
// or markers cannot cost several times their size behind the budget.
#include "expect_peak.h"
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr size_t MiB = size_t{1} << 20;
const std::string Why = " (a file keeps at most 64 MiB of metadata)\n";

// count texts of textBytes each (with their keyword, "NoteN" and a NUL)
std::vector<PngChunk> Texts(int count, size_t textBytes, bool afterImage) {
    std::vector<PngChunk> chunks;
    for (int i = 0; i < count; ++i) {
        std::string keyword = "Note" + std::to_string(i);
        std::vector<uint8_t> data(keyword.begin(), keyword.end());
        data.push_back(0);
        data.resize(textBytes, static_cast<uint8_t>('a' + i));
        chunks.push_back({"tEXt", data, afterImage});
    }
    return chunks;
}

void WritePngWithTexts(const std::string &path, int count, size_t textBytes, bool afterImage) {
    PngLayout layout = VariedRgbPng(8, 8, 1);
    layout.chunks = Texts(count, textBytes, afterImage);
    WritePng(path, layout);
}

size_t TextChunks(const std::string &path) {
    const std::vector<PngChunk> chunks = PngChunksOf(ReadFile(path));
    return static_cast<size_t>(std::count_if(chunks.begin(), chunks.end(),
                                             [](const PngChunk &c) { return c.type == "tEXt"; }));
}

void WriteJpegWithApp1s(const std::string &path, int count, size_t bytes) {
    JpegExtras extras;
    for (int i = 0; i < count; ++i)
        extras.markers.push_back({0xE1, std::vector<uint8_t>(bytes, static_cast<uint8_t>(i))});
    WriteJpegWith(path, 8, 8, VariedBytes(3 * 64, 2), 3, extras);
}

size_t App1Markers(const std::string &path) {
    const std::vector<JpegMarker> markers = JpegMarkersOf(ReadFile(path));
    return static_cast<size_t>(std::count_if(markers.begin(), markers.end(),
                                             [](const JpegMarker &m) { return m.code == 0xE1; }));
}

size_t XmpPackets(const std::string &path) {
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    uint32_t count = 0;
    void *data = nullptr;
    const bool found = tiff && TIFFGetField(tiff, TIFFTAG_XMLPACKET, &count, &data) && data;
    if (tiff)
        TIFFClose(tiff);
    return found ? 1 : 0;
}

struct CapCase {
    const char *name;
    const char *input, *output;
    std::function<void(const std::string &path)> write;
    std::string leftOut; // the warning after "left out of the metadata: ", or none
    std::function<size_t(const std::string &output)> countKept;
    size_t kept = 0;
    bool piped = false; // where the chunks after the image are read last
};

TEST(KeptMetadata, WhatIsPastTheCapIsNamedAndTheRestWritten) {
    const std::vector<CapCase> cases = {
        {"texts before the image", "in.png", "out.png",
         [](const std::string &path) { WritePngWithTexts(path, 5, 15 * MiB, false); },
         "tEXt chunk of 15 MiB", TextChunks, 4},
        {"texts after the image", "in.png", "out.png",
         [](const std::string &path) { WritePngWithTexts(path, 5, 15 * MiB, true); },
         "tEXt chunk of 15 MiB", TextChunks, 4},
        {"texts after the image, piped", "in.png", "out.png",
         [](const std::string &path) { WritePngWithTexts(path, 5, 15 * MiB, true); },
         "tEXt chunk of 15 MiB", TextChunks, 4, true},
        {"texts of the cap exactly", "in.png", "out.png",
         [](const std::string &path) { WritePngWithTexts(path, 4, 16 * MiB, false); }, "",
         TextChunks, 4},
        // 1,048 of 64,000 bytes fit in 64 MiB
        {"many APP1 markers", "in.jpg", "out.jpg",
         [](const std::string &path) { WriteJpegWithApp1s(path, 1100, 64000); },
         "52 APP1 markers of 4 MiB in all", App1Markers, 1048},
        {"a TIFF's XMP packet", "in.tif", "out.tif",
         [](const std::string &path) {
             TiffLayout layout{4, 4, 8, 3, 2};
             layout.samples_.assign(4 * 4 * 3, 60);
             layout.xmp.assign(70 * MiB, 'x');
             WriteTiff(path, layout);
         },
         "XMP packet of 70 MiB", XmpPackets, 0},
    };
    for (const CapCase &c : cases) {
        ScratchDirectory dir;
        c.write(dir / c.input);
        RunOptions options;
        if (c.piped)
            options.pipedInput = dir / c.input;
        ProgramResult result = RunRqSep({c.piped ? "-" : dir / c.input, dir / c.output}, options);
        EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        const std::string said =
            c.leftOut.empty() ? ""
                              : "rq-sep: " + (c.piped ? "standard input" : dir / c.input) +
                                    ": warning: left out of the metadata: " + c.leftOut + Why;
        EXPECT_EQ(result.err, said) << c.name;
        ASSERT_TRUE(FileExists(dir / c.output)) << c.name;
        EXPECT_EQ(c.countKept(dir / c.output), c.kept) << c.name;
    }
}

// Twelve texts of 15 MiB once cost 942 MB; 64 MiB of them kept cost what
// their copies do.
TEST(KeptMetadata, ManyLargeTextsCostTheCapsCopies) {
    ScratchDirectory dir;
    WritePngWithTexts(dir / "texts.png", 12, 15 * MiB, false);
    ProgramResult result = RunRqSep({"-q", dir / "texts.png", dir / "out.png"}, MeasuringPeak());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    ExpectPeakBelow(result, 6 * (64 << 10), "twelve texts of 15 MiB");

    WriteJpegWithApp1s(dir / "markers.jpg", 2000, 65000);
    result = RunRqSep({"-q", dir / "markers.jpg", dir / "out.jpg"}, MeasuringPeak());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    ExpectPeakBelow(result, 6 * (64 << 10), "2,000 APP1 markers of 65,000 bytes");
}

// With --max-memory of 64M, an image of 64 pixels and 180 MiB of text once
// was refused as needing 301 MiB, after a peak of 144 MiB: the metadata a
// file keeps shrinks with the budget, and the image is toned.
TEST(KeptMetadata, WhatAFileKeepsShrinksWithTheBudget) {
    ScratchDirectory dir;
    PngLayout layout = VariedRgbPng(8, 8, 1);
    const std::string comment("Comment\0kept", 12);
    layout.chunks = {{"tEXt", std::vector<uint8_t>(comment.begin(), comment.end())}};
    for (PngChunk &text : Texts(18, 10 * MiB, false))
        layout.chunks.push_back(std::move(text));
    WritePng(dir / "texts.png", layout);
    layout = PngLayout{}; // what the test holds counts in the program's peak
    ProgramResult result =
        RunRqSep({"--max-memory", "64M", dir / "texts.png", dir / "out.png"}, MeasuringPeak());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "rq-sep: " + dir / "texts.png" +
                              ": warning: left out of the metadata: 18 tEXt chunks of 180 MiB in "
                              "all (a file keeps at most 3 MiB of metadata within --max-memory)\n");
    EXPECT_EQ(TextChunks(dir / "out.png"), 1u);
    ExpectPeakBelow(result, 2 * (64 << 10), "180 MiB of text under --max-memory 64M");
}

} // namespace
