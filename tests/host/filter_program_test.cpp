/*
 * Runs rq-sep on images written to a scratch directory and compares the decoded output with the
 * sepia tone computed by the test's own Sepia helper. PNG results must match byte for byte, while
 * JPEG output is allowed a small difference per sample. Pixels are compared with blue first, so
 * input given in PNG's red-first order is swapped where the expected bytes are written by hand.
 * Beyond the colours, the tests cover alpha, the expansion of other PNG layouts, embedded
 * metadata, filtering a file onto itself and very wide rows.
 */
#include "expected_sepia.h"
#include "image_files.h"
#include "run_program.h"
#include "sepia_closed_form.h"

#include <gtest/gtest.h>
#include <png.h>

namespace {

// A wrong exit status is reported with what the program wrote to stderr, but does not stop the
// calling test.
void ExpectFiltered(const std::vector<std::string> &arguments, int status = 0) {
    ProgramResult result = RunRqSep(arguments);
    EXPECT_EQ(result.exitStatus, status) << result.err;
}

TEST(FilterProgram, PngOutputFollowsTheColourModelExactly) {
    ScratchDirectory dir;
    // Rows of 3, 9 and 105 bytes, none a multiple of 4, so a mistake at the end of a row would
    // show in the pixels.
    for (uint32_t width : {1u, 3u, 35u}) {
        WritePng(dir / "in.png", VariedRgbPng(width, 39, width));

        ExpectFiltered({dir / "in.png", dir / "out.png"});
        Decoded in = ReadPng(dir / "in.png"), out = ReadPng(dir / "out.png");
        ASSERT_EQ(out.width, width);
        ASSERT_EQ(out.height, 39u);
        ASSERT_EQ(out.channels, 3);
        EXPECT_EQ(out.pixels, Sepia(in.pixels, 3)) << "width " << width;
    }
}

TEST(FilterProgram, KeepsTheAlphaChannel) {
    ScratchDirectory dir;
    PngLayout layout{17, 5, PNG_COLOR_TYPE_RGB_ALPHA};
    std::vector<uint8_t> rgba = VariedBytes(4 * 17 * 5, 4);
    // Alpha is every fourth byte, so indices 3 and 7 belong to the first two pixels and both
    // extremes are present whatever the generated bytes are.
    rgba[3] = 0;   // fully transparent
    rgba[7] = 255; // fully opaque
    layout.samples.assign(rgba.begin(), rgba.end());
    WritePng(dir / "in.png", layout);

    ExpectFiltered({dir / "in.png", dir / "out.png"});
    Decoded in = ReadPng(dir / "in.png"), out = ReadPng(dir / "out.png");
    ASSERT_EQ(out.channels, 4);
    // All four bytes of a pixel are compared, so the colour beneath a zero alpha counts too.
    EXPECT_EQ(out.pixels, Sepia(in.pixels, 4));
}

// Other PNG layouts arrive at the plug-in as 8-bit colour: the expected
// image is the input expanded by hand, then toned.
struct LayoutCase {
    const char *name;
    PngLayout layout;
    std::vector<uint8_t> expandedBgr; // with alpha after each pixel when channels is 4
    // 4 where the input has an alpha channel or a palette with transparency, otherwise 3, even for
    // grey input.
    int channels;
};

std::vector<LayoutCase> LayoutCases() {
    std::vector<LayoutCase> cases;
    cases.push_back({"grey",
                     {4, 1, PNG_COLOR_TYPE_GRAY, 8, false, {0, 1, 128, 255}},
                     {0, 0, 0, 1, 1, 1, 128, 128, 128, 255, 255, 255},
                     3});
    // Two bits give the levels 0 to 3, spread over 0 to 255 in steps of 85, so 2 becomes 170.
    cases.push_back({"2-bit grey",
                     {4, 1, PNG_COLOR_TYPE_GRAY, 2, false, {0, 1, 2, 3}},
                     {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255},
                     3});
    // The grey value is repeated for the three colours and alpha is taken as it is: 100 with alpha
    // 7 becomes 100, 100, 100, 7.
    cases.push_back({"grey with alpha",
                     {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {100, 7, 200, 255}},
                     {100, 100, 100, 7, 200, 200, 200, 255},
                     4});
    // The samples are palette indices and the palette holds red, green, blue triples: index 2
    // picks 5, 6, 7, which is expected as 7, 6, 5.
    PngLayout palette{3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {2, 0, 1}};
    palette.palette = {255, 0, 0, 10, 200, 30, 5, 6, 7};
    cases.push_back({"palette", palette, {7, 6, 5, 0, 0, 255, 30, 200, 10}, 3});
    PngLayout lowBitPalette{4, 1, PNG_COLOR_TYPE_PALETTE, 2, false, {3, 2, 1, 0}};
    lowBitPalette.palette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    cases.push_back({"2-bit palette", lowBitPalette, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 3});
    // The earlier palette case holds its own copy, so it stays opaque. Transparency is listed by
    // palette entry, not by pixel: indices 2, 0, 1 get alpha 255, 0, 128.
    palette.transparency = {0, 128, 255};
    cases.push_back(
        {"palette with transparency", palette, {7, 6, 5, 255, 0, 0, 255, 0, 30, 200, 10, 128}, 4});
    // A multiple of 257 reduces exactly to its factor, so 100 * 257 must give 100 with no rounding
    // involved.
    cases.push_back({"16-bit colour",
                     {2,
                      1,
                      PNG_COLOR_TYPE_RGB,
                      16,
                      false,
                      {255 * 257, 0, 100 * 257, 1 * 257, 2 * 257, 3 * 257}},
                     {100, 0, 255, 3, 2, 1},
                     3});
    // Samples between multiples of 257 round to the nearer 8-bit value:
    // 0x00FF is 0.99 and 0xFF00 254.01, where keeping the high byte gives 0
    // and 255.
    cases.push_back({"16-bit colour rounded",
                     {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {0x00FF, 0xFF00, 0x7F7F}},
                     {127, 254, 1},
                     3});
    // Interlacing changes the order in which pixels are stored, not the picture, so the expected
    // bytes stay in plain row order with red and blue swapped.
    PngLayout interlaced = VariedRgbPng(9, 9, 9);
    interlaced.interlaced = true;
    std::vector<uint8_t> bgr(interlaced.samples.begin(), interlaced.samples.end());
    for (size_t i = 0; i < bgr.size(); i += 3)
        std::swap(bgr[i], bgr[i + 2]);
    cases.push_back({"interlaced", interlaced, bgr, 3});
    return cases;
}

TEST(FilterProgram, ExpandsGreyPaletteLowBitAnd16BitImages) {
    ScratchDirectory dir;
    for (const LayoutCase &c : LayoutCases()) {
        WritePng(dir / "in.png", c.layout);
        ExpectFiltered({dir / "in.png", dir / "out.png"});
        Decoded out = ReadPng(dir / "out.png");
        // Checked apart from the pixels, and without stopping the loop, so a failure names its
        // layout and the remaining ones still run.
        EXPECT_EQ(out.channels, c.channels) << c.name;
        EXPECT_EQ(out.pixels, Sepia(c.expandedBgr, c.channels)) << c.name;
    }
}

// JPEG is lossy, so the result is compared with the sepia of the decoded
// input, within what a second compression may change.
TEST(FilterProgram, RoundTripsJpeg) {
    ScratchDirectory dir;
    const uint32_t width = 64, height = 48;
    std::vector<uint8_t> bgr(3 * width * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t *p = &bgr[3 * (y * width + x)];
            // The gradients stay within a byte: 63 * 4 = 252 across and 47 * 5 = 235 down.
            p[0] = static_cast<uint8_t>(x * 4), p[1] = static_cast<uint8_t>(y * 5), p[2] = 180;
        }
    WriteJpeg(dir / "in.jpg", width, height, bgr);
    ExpectFiltered({dir / "in.jpg", dir / "out.jpg"});
    // The PNG copy leaves out the second compression, so a fault in decoding or toning can be told
    // from the loss of writing a JPEG.
    ExpectFiltered({dir / "in.jpg", dir / "out.png"});

    std::vector<uint8_t> expected = Sepia(ReadJpeg(dir / "in.jpg").pixels, 3);
    EXPECT_EQ(ReadPng(dir / "out.png").pixels, expected) << "decoding is exact";
    Decoded jpeg = ReadJpeg(dir / "out.jpg");
    // The size has to be right before the loop below, which indexes jpeg.pixels up to the length
    // of expected.
    ASSERT_EQ(jpeg.width, width);
    ASSERT_EQ(jpeg.height, height);
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(int{jpeg.pixels[i]} - int{expected[i]}));
    // The limit is on the single worst sample, not an average: 100 may come back as 112 but not as
    // 113.
    EXPECT_LE(worst, 12);
}

TEST(FilterProgram, CarriesTheIccProfileAndExifAcrossFormats) {
    ScratchDirectory dir;
    PngLayout layout{8, 8, PNG_COLOR_TYPE_RGB};
    layout.samples.assign(3 * 64, 90);
    layout.iccProfile = TestIccProfile();
    layout.exif = TestExif();
    WritePng(dir / "in.png", layout);
    WriteJpeg(dir / "in.jpg", 8, 8, std::vector<uint8_t>(3 * 64, 90), TestIccProfile(), TestExif());

    // Covers all four pairings of input and output format; the second input overwrites the outputs
    // of the first.
    for (const char *input : {"in.png", "in.jpg"})
        for (const char *output : {"out.png", "out.jpg"}) {
            ExpectFiltered({dir / input, dir / output});
            Decoded out = std::string(output).find(".png") != std::string::npos
                              ? ReadPng(dir / output)
                              : ReadJpeg(dir / output);
            // Metadata must come back byte for byte even through JPEG, whose loss concerns the
            // pixels alone.
            EXPECT_EQ(out.iccProfile, TestIccProfile()) << input << " -> " << output;
            EXPECT_EQ(out.exif, TestExif()) << input << " -> " << output;
        }
}

TEST(FilterProgram, FiltersAFileInPlace) {
    ScratchDirectory dir;
    WritePng(dir / "a.png", VariedRgbPng(5, 5, 5));
    // Read before the run, which replaces the only copy of the input.
    std::vector<uint8_t> before = ReadPng(dir / "a.png").pixels;

    ExpectFiltered({dir / "a.png", dir / "a.png"});
    EXPECT_EQ(ReadPng(dir / "a.png").pixels, Sepia(before, 3));
    // The directory must hold nothing but the image, so a temporary file left behind would fail
    // here.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.png"});
}

// PNG holds rows far wider than libpng's default limit of a million.
TEST(FilterProgram, WritesPngRowsWiderThanAMillionPixels) {
    ScratchDirectory dir;
    PngLayout wide{1100000, 1, PNG_COLOR_TYPE_GRAY};
    wide.samples.assign(1100000, 128);
    WritePng(dir / "wide.png", wide);
    ExpectFiltered({dir / "wide.png", dir / "out.png"});
    Decoded out = ReadPng(dir / "out.png");
    EXPECT_EQ(out.width, 1100000u);
    // Grey input comes out as three channels, so the row is 3,300,000 bytes of toned mid-grey.
    EXPECT_EQ(out.pixels, Sepia(std::vector<uint8_t>(3 * 1100000, 128), 3));
}

} // namespace
