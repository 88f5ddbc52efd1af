// Files of several images, an APNG's frames and a TIFF's pages: refused
// with their count unless --page picks one, never toned as the first alone.
#include "expected_sepia.h"
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <tiffio.h>

namespace {

std::vector<uint8_t> BigEndian(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        bytes.insert(bytes.end(),
                     {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                      static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
    return bytes;
}

// A frame control: sequence, size, offset, delay and the two operations.
std::vector<uint8_t> FrameControl(uint32_t sequence, uint32_t width, uint32_t height) {
    std::vector<uint8_t> control = BigEndian({sequence, width, height, 0, 0});
    control.insert(control.end(), {0, 1, 0, 10, 0, 0});
    return control;
}

// Two frames: the still image is the first, a second follows in fdAT.
PngLayout TwoFrameApng() {
    PngLayout layout = VariedRgbPng(5, 4, 11);
    layout.chunks = {
        {"acTL", BigEndian({2, 0})},
        {"fcTL", FrameControl(0, 5, 4)},
        {"fcTL", FrameControl(1, 5, 4), true},
        {"fdAT", BigEndian({2, 0x78010000}), true},
    };
    return layout;
}

TiffLayout TiffPageOf(const PngLayout &png) {
    TiffLayout page{png.width, png.height};
    page.samples_ = png.samples;
    return page;
}

const char *const OutputNames[] = {"out.png", "out.jpg", "out.bmp", "out.tif", "out.webp"};

class MultiImage : public ::testing::Test {
protected:
    void SetUp() override {
        WritePng(dir / "anim.png", TwoFrameApng());
        WritePng(dir / "still.png", VariedRgbPng(5, 4, 11));
        for (unsigned i = 0; i < 3; ++i) {
            pages.push_back(VariedRgbPng(5 + i, 4 - i, 20 + i));
            WritePng(dir / ("page" + std::to_string(i + 1) + ".png"), pages.back());
        }
        std::vector<TiffLayout> tiffPages;
        for (const PngLayout &page : pages)
            tiffPages.push_back(TiffPageOf(page));
        WriteTiffPages(dir / "pages.tif", tiffPages);
    }

    ScratchDirectory dir;
    std::vector<PngLayout> pages;
};

struct RefusalCase {
    const char *input;
    std::vector<std::string> options;
    const char *message;
};

// Whatever the output's format, nothing is written.
TEST_F(MultiImage, IsRefusedWithItsCountUnlessAPageIsPicked) {
    const RefusalCase cases[] = {
        {"anim.png", {}, "it has 2 frames; pick one with --page N"},
        {"pages.tif", {}, "it has 3 pages; pick one with --page N"},
        {"pages.tif", {"--page", "4"}, "--page 4, but it has 3 pages"},
        {"still.png", {"--page", "2"}, "--page 2, but it has one image"},
        {"anim.png", {"--page", "2"}, "only an APNG's first frame"},
    };
    for (const RefusalCase &c : cases)
        for (const char *output : OutputNames) {
            std::vector<std::string> arguments = c.options;
            arguments.insert(arguments.end(), {dir / c.input, dir / output});
            ProgramResult result = RunRqSep(arguments);
            EXPECT_EQ(result.exitStatus, 1) << c.input << " to " << output;
            EXPECT_NE(result.err.find(c.message), std::string::npos)
                << c.input << " to " << output << ": " << result.err;
            EXPECT_FALSE(FileExists(dir / output)) << c.input << " to " << output;
        }
}

TEST_F(MultiImage, InPlaceLeavesTheFileWhole) {
    const std::vector<uint8_t> tiff = ReadFile(dir / "pages.tif"),
                               apng = ReadFile(dir / "anim.png");
    ProgramResult result = RunRqSep({"-q", "--in-place", dir / "pages.tif", dir / "anim.png"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(ReadFile(dir / "pages.tif"), tiff);
    EXPECT_EQ(ReadFile(dir / "anim.png"), apng);
}

struct PickedCase {
    const char *input;
    const char *page;
    const char *expected; // the single image the output must be the sepia of
};

TEST_F(MultiImage, ThePickedPageIsTonedAloneIntoEveryFormat) {
    const PickedCase cases[] = {
        {"pages.tif", "1", "page1.png"},
        {"pages.tif", "2", "page2.png"},
        {"pages.tif", "3", "page3.png"},
        {"anim.png", "1", "still.png"},
    };
    for (const PickedCase &c : cases)
        for (const char *output : OutputNames) {
            const std::string written = dir / output;
            ProgramResult result = RunRqSep({"--page", c.page, dir / c.input, written});
            ASSERT_EQ(result.exitStatus, 0)
                << c.input << " page " << c.page << " to " << output << ": " << result.err;
            const Decoded expected = ReadPng(dir / c.expected);
            if (std::string(output) == "out.png") {
                EXPECT_TRUE(IsSepiaOf(ReadPng(written), expected)) << c.input << " page " << c.page;
                for (const PngChunk &chunk : PngChunksOf(ReadFile(written)))
                    EXPECT_TRUE(chunk.type != "acTL" && chunk.type != "fdAT") << chunk.type;
            }
            if (std::string(output) == "out.tif") {
                TIFF *tiff = TIFFOpen(written.c_str(), "r");
                ASSERT_NE(tiff, nullptr);
                uint32_t width = 0;
                TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
                EXPECT_EQ(width, expected.width) << c.input << " page " << c.page;
                EXPECT_EQ(TIFFNumberOfDirectories(tiff), 1) << "the page alone";
                TIFFClose(tiff);
            }
            std::remove(written.c_str());
        }
}

} // namespace
