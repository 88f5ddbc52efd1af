// Files of several images, an APNG's or an animated WebP's frames and a
// TIFF's pages: a TIFF's pages all toned into a TIFF, otherwise refused
// with their count unless --page picks one, never toned as the first alone.
#include "expected_sepia.h"
#include "format_files.h"
#include "image_files.h"
#include "program_directory.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include <tiffio.h>

namespace {

// The size and samples come from the PNG and every other field stays at its default, so a page
// made here holds the same pixels as the PNG written from the same layout.
TiffLayout TiffPageOf(const PngLayout &png) {
    TiffLayout page{png.width, png.height};
    page.samples_ = png.samples;
    return page;
}

// The PNG's pixels as an animation frame, opaque.
WebpFrame FrameOf(const PngLayout &png, uint32_t x, uint32_t y) {
    // x and y place the frame on the canvas; its pixels start empty and are added below.
    WebpFrame frame{png.width, png.height, x, y, {}};
    // Samples are taken three at a time and turned from RGB to BGRA: 10, 20, 30 becomes 30, 20,
    // 10, 255. An incomplete triple at the end is left out, and no samples give an empty frame.
    for (size_t i = 0; i + 2 < png.samples.size(); i += 3)
        frame.bgra.insert(frame.bgra.end(), {static_cast<uint8_t>(png.samples[i + 2]),
                                             static_cast<uint8_t>(png.samples[i + 1]),
                                             static_cast<uint8_t>(png.samples[i]), 255});
    return frame;
}

// A page with a resolution and XMP of its own.
TiffLayout MixedPage(uint32_t width, uint32_t height, int samples, int photometric, int alpha,
                     float resolution, int unit, int orientation, unsigned seed) {
    TiffLayout page = VariedTiffPage(width, height, samples, photometric, alpha, seed);
    page.orientation = orientation;
    page.xResolution = page.yResolution = resolution;
    page.resolutionUnit = unit;
    // The offset gives the XMP a seed apart from the pixels': pages seeded 1, 2 and 3 take 101,
    // 102 and 103. As each page's packet has its own seed, one put on the wrong page shows up when
    // tags are compared.
    page.xmp = VariedBytes(40, seed + 100);
    return page;
}

// RGB with a profile, RGBA and grey, each of its own size, resolution and
// orientation.
std::vector<TiffLayout> MixedPages() {
    std::vector<TiffLayout> pages = {
        MixedPage(5, 4, 3, PHOTOMETRIC_RGB, 0, 72, RESUNIT_INCH, ORIENTATION_TOPLEFT, 1),
        MixedPage(7, 3, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, 150, RESUNIT_CENTIMETER,
                  ORIENTATION_RIGHTTOP, 2),
        MixedPage(3, 6, 1, PHOTOMETRIC_MINISBLACK, 0, 300, RESUNIT_INCH, ORIENTATION_BOTRIGHT, 3),
    };
    // Only the first page has a profile, so one carried over to a later page makes the tag
    // comparison fail.
    pages[0].iccProfile = TestIccProfile();
    return pages;
}

// What a page of a TIFF says of itself besides its pixels.
struct PageTags {
    // Zeros and empty vectors stand for tags that the page does not have.
    uint32_t width = 0, height = 0;
    float xResolution = 0, yResolution = 0;
    uint16_t resolutionUnit = 0, orientation = 0;
    std::vector<uint8_t> iccProfile, xmp;
    bool operator==(const PageTags &other) const {
        // The floats are compared exactly: an output's resolution must read back as the very value
        // the input's did.
        return width == other.width && height == other.height && orientation == other.orientation &&
               xResolution == other.xResolution && yResolution == other.yResolution &&
               resolutionUnit == other.resolutionUnit && iccProfile == other.iccProfile &&
               xmp == other.xmp;
    }
};

// For tags that libtiff hands out as a count and a pointer, such as the profile and XMP. A missing
// tag gives an empty vector, which keeps it comparable with ==.
std::vector<uint8_t> BytesOf(TIFF *tiff, uint32_t tag) {
    uint32_t count = 0;
    uint8_t *data = nullptr;
    if (!TIFFGetField(tiff, tag, &count, &data) || !data)
        return {};
    // Copied, because the data belongs to libtiff and goes away when the next directory is read or
    // the file is closed.
    return std::vector<uint8_t>(data, data + count);
}

// Every page's, in order.
std::vector<PageTags> TagsOfPages(const std::string &path) {
    std::vector<PageTags> pages;
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    // A file that cannot be opened counts as having no pages, so callers check the number of pages
    // before they rely on a comparison.
    if (!tiff)
        return pages;
    // TIFFOpen has already read the first directory, so the loop takes its tags before it moves
    // on. TIFFReadDirectory returns 0 after the last page, and also on a directory it cannot read,
    // which then shows as too few pages.
    do {
        // A new value for each page: a tag missing from this one must not keep the previous page's
        // value.
        PageTags page;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xResolution);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.yResolution);
        TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &page.resolutionUnit);
        TIFFGetField(tiff, TIFFTAG_ORIENTATION, &page.orientation);
        page.iccProfile = BytesOf(tiff, TIFFTAG_ICCPROFILE);
        page.xmp = BytesOf(tiff, TIFFTAG_XMLPACKET);
        pages.push_back(page);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

// Garbles the strips of page (from 0), its tags left whole.
void DamagePage(const std::string &path, int page) {
    // The damage is done to this copy in memory; libtiff is only asked where the strips lie.
    std::vector<uint8_t> bytes = ReadFile(path);
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    // A failed ASSERT returns from this helper alone, and needs it to return void.
    ASSERT_NE(tiff, nullptr);
    // Directories count from 0 here, while --page counts from 1.
    ASSERT_TRUE(TIFFSetDirectory(tiff, static_cast<tdir_t>(page)));
    // These will point into libtiff's own arrays for the current directory, so the file stays open
    // until the loop has used them.
    uint64_t *offsets = nullptr, *counts = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts));
    // Each strip is overwritten over exactly its stored length. The file keeps its size and every
    // offset stays right, so the directories can still be read and only decoding the page's pixels
    // can fail.
    for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip)
        std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(offsets[strip]), counts[strip], 0xFF);
    TIFFClose(tiff);
    WriteFile(path, bytes);
}

// One output for each format. Tests pick out "out.png" and "out.tif" by name for further checks,
// so a renamed entry would silently skip them.
const char *const OutputNames[] = {"out.png", "out.jpg", "out.bmp", "out.tif", "out.webp"};

class MultiImage : public ::testing::Test {
protected:
    void SetUp() override {
        // The same layout and seed go into the still image below, which makes still.png the
        // reference for the animation's first frame.
        WritePng(dir / "anim.png", TwoFrameApng(VariedRgbPng(5, 4, 11)));
        WritePng(dir / "still.png", VariedRgbPng(5, 4, 11));
        for (unsigned i = 0; i < 3; ++i) {
            // The pages are 5x4, 6x3 and 7x2, with seeds 20 to 22. No two share a width, so the
            // width alone tells which page was picked.
            pages.push_back(VariedRgbPng(5 + i, 4 - i, 20 + i));
            WritePng(dir / ("page" + std::to_string(i + 1) + ".png"), pages.back());
        }
        std::vector<TiffLayout> tiffPages;
        // pages.tif holds the same pixels as page1.png to page3.png, in that order, so each PNG is
        // the reference for its page.
        for (const PngLayout &page : pages)
            tiffPages.push_back(TiffPageOf(page));
        WriteTiffPages(dir / "pages.tif", tiffPages);
        WriteTiffPages(dir / "mixed.tif", MixedPages());
        // the still image's pixels as the first frame, over the canvas or a part
        const PngLayout still = VariedRgbPng(5, 4, 11), other = VariedRgbPng(5, 4, 12);
        // Both frames are as large as the 5x4 canvas, so the first one is a whole image by itself.
        WriteAnimatedWebp(dir / "anim.webp", 5, 4, {FrameOf(still, 0, 0), FrameOf(other, 0, 0)});
        // The first frame reaches the right and bottom edges, as 2 + 5 = 7 and 2 + 4 = 6, but
        // leaves two columns and two rows of the canvas bare, so it is no whole image.
        WriteAnimatedWebp(dir / "part.webp", 7, 6, {FrameOf(still, 2, 2), FrameOf(other, 0, 0)});
    }

    ScratchDirectory dir;
    std::vector<PngLayout> pages;
};

// An input, its options and a part of the message expected on standard error.
struct RefusalCase {
    const char *input;
    std::vector<std::string> options;
    const char *message;
    bool intoTiff = true; // refused into a TIFF as well
};

// Whatever the output's format, nothing is written.
TEST_F(MultiImage, IsRefusedWithItsCountUnlessAPageIsPicked) {
    // Only pages.tif without options may go into a TIFF, since all its pages fit there. A page
    // number out of range is refused for every output, TIFF included.
    const RefusalCase cases[] = {
        {"anim.png", {}, "it has 2 frames; pick one with --page N"},
        {"pages.tif", {}, "it has 3 pages; pick one with --page N", false},
        {"pages.tif", {"--page", "4"}, "--page 4, but it has 3 pages"},
        {"still.png", {"--page", "2"}, "--page 2, but it has one image"},
        {"anim.png", {"--page", "2"}, "only an APNG's first frame"},
        {"anim.webp", {}, "it has 2 frames; pick one with --page N"},
        {"anim.webp", {"--page", "2"}, "only an animated WebP's first frame"},
        {"part.webp", {"--page", "1"}, "when it covers the whole canvas"},
    };
    for (const RefusalCase &c : cases)
        for (const char *output : OutputNames) {
            // Made a std::string so that the text is compared, not two pointers.
            if (!c.intoTiff && std::string(output) == "out.tif")
                continue;
            // A copy, as the same options are used again for each output.
            std::vector<std::string> arguments = c.options;
            arguments.insert(arguments.end(), {dir / c.input, dir / output});
            ProgramResult result = RunRqSep(arguments);
            EXPECT_EQ(result.exitStatus, 1) << c.input << " to " << output;
            EXPECT_NE(result.err.find(c.message), std::string::npos)
                << c.input << " to " << output << ": " << result.err;
            EXPECT_FALSE(FileExists(dir / output)) << c.input << " to " << output;
        }
}

TEST_F(MultiImage, InPlaceLeavesAFileItCannotToneWhole) {
    // Read before the run, to be compared byte for byte after it.
    const std::vector<uint8_t> apng = ReadFile(dir / "anim.png"),
                               webp = ReadFile(dir / "anim.webp");
    ProgramResult result = RunRqSep({"-q", "--in-place", dir / "anim.png", dir / "anim.webp"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(ReadFile(dir / "anim.png"), apng);
    EXPECT_EQ(ReadFile(dir / "anim.webp"), webp);
}

TEST_F(MultiImage, EveryPageOfATiffIsTonedIntoATiffWithItsOwnTags) {
    const std::vector<PageTags> inputTags = TagsOfPages(dir / "mixed.tif");
    // Without this, an input that could not be read would give an empty list, and an equally empty
    // output would pass.
    ASSERT_EQ(inputTags.size(), 3u);
    ProgramResult result = RunRqSep({dir / "mixed.tif", dir / "out.tif"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Compares the number of pages, their order and every field of PageTags.
    EXPECT_EQ(TagsOfPages(dir / "out.tif"), inputTags);
}

// Each page as rq-sep tones it alone, with the same steps.
TEST_F(MultiImage, EveryPageOfATiffIsTonedAsItWouldBeAlone) {
    // --auto-orient matters here because the pages are oriented differently: the second, 7x3 and
    // right-top, has to be turned while the first stays as it is.
    const std::vector<std::vector<std::string>> stepSets = {
        {}, {"--strength", "40"}, {"--isolate"}, {"--auto-orient"}};
    for (const std::vector<std::string> &steps : stepSets) {
        const std::string named = steps.empty() ? "no steps" : steps[0];
        std::vector<std::string> arguments = steps;
        arguments.insert(arguments.end(), {dir / "mixed.tif", dir / "out.tif"});
        ProgramResult result = RunRqSep(arguments);
        ASSERT_EQ(result.exitStatus, 0) << named << ": " << result.err;
        // The loop below looks at three pages only, so a fourth would go unnoticed without this.
        ASSERT_EQ(TagsOfPages(dir / "out.tif").size(), 3u) << named;
        for (int page = 0; page < 3; ++page) {
            const std::string alone = dir / "alone.png";
            std::vector<std::string> picked = steps;
            // The same steps with --page give the reference, as a PNG: index 0 here is --page 1.
            picked.insert(picked.end(),
                          {"--page", std::to_string(page + 1), dir / "mixed.tif", alone});
            ASSERT_EQ(RunRqSep(picked).exitStatus, 0) << named;
            const Decoded expected = ReadPng(alone);
            int channels = 0;
            EXPECT_EQ(ReadTiffPixels(dir / "out.tif", &channels, page), expected.pixels)
                << named << ", page " << page + 1;
            EXPECT_EQ(channels, expected.channels) << named << ", page " << page + 1;
            // Removed so that the next page cannot be compared with this one's pixels.
            std::remove(alone.c_str());
        }
        std::remove((dir / "out.tif").c_str());
    }
}

TEST_F(MultiImage, InPlaceKeepsEveryPageOfATiff) {
    // Toned into a file of its own first: the run in place replaces the input, after which there
    // would be nothing left to compare with.
    ASSERT_EQ(RunRqSep({dir / "mixed.tif", dir / "out.tif"}).exitStatus, 0);
    ProgramResult result = RunRqSep({"-q", "--in-place", dir / "mixed.tif"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(TagsOfPages(dir / "mixed.tif").size(), 3u);
    // Both ways must give the same bytes, not merely the same pixels.
    EXPECT_EQ(ReadFile(dir / "mixed.tif"), ReadFile(dir / "out.tif"));
}

struct RedirectCase {
    const char *redirect;
    bool written;
};

// The pages are linked by reading back, which standard output must allow.
TEST_F(MultiImage, ATiffOfPagesOnStandardOutputMustBeReadable) {
    // The shell's > opens the file for writing only, while 1<> opens standard output for both
    // reading and writing.
    const RedirectCase cases[] = {{">", false}, {"1<>", true}};
    RunOptions shell;
    // The shell is run in place of rq-sep, and starts rq-sep itself with the redirection under
    // test.
    shell.program = "/bin/sh";
    for (const RedirectCase &c : cases) {
        const std::string out = dir / "out.tif";
        // 1<> does not truncate, so bytes left by the case before would remain in the file.
        std::remove(out.c_str());
        ProgramResult result =
            RunRqSep({"-c", "'" + ProgramDirectory() + "rq-sep' '" + dir / "mixed.tif" + "' - " +
                                c.redirect + " '" + out + "'"},
                     shell);
        EXPECT_EQ(result.exitStatus, c.written ? 0 : 1) << c.redirect << ": " << result.err;
        // The refused case checks the message and not that the file is missing, because the shell
        // creates it before rq-sep starts.
        if (c.written)
            EXPECT_EQ(TagsOfPages(out).size(), 3u) << c.redirect;
        else
            EXPECT_NE(result.err.find("must be open for reading too"), std::string::npos)
                << result.err;
    }
}

TEST_F(MultiImage, ADamagedPageFailsTheWholeTiff) {
    // Index 1 is the second of three pages, so there is a whole page on either side of the damage.
    DamagePage(dir / "mixed.tif", 1);
    const std::vector<uint8_t> damaged = ReadFile(dir / "mixed.tif");
    // Listed after the damage and before the first run, so a temporary file left by either run
    // shows up at the end.
    const std::vector<std::string> entries = dir.Entries();
    ProgramResult result = RunRqSep({dir / "mixed.tif", dir / "out.tif"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find("corrupt or truncated image"), std::string::npos) << result.err;
    EXPECT_FALSE(FileExists(dir / "out.tif"));
    result = RunRqSep({"-q", "--in-place", dir / "mixed.tif"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(ReadFile(dir / "mixed.tif"), damaged);
    EXPECT_EQ(dir.Entries(), entries) << "nothing left aside";
}

struct PickedCase {
    const char *input;
    const char *page;
    const char *expected; // the single image the output must be the sepia of
};

TEST_F(MultiImage, ThePickedPageIsTonedAloneIntoEveryFormat) {
    const PickedCase cases[] = {
        {"pages.tif", "1", "page1.png"}, {"pages.tif", "2", "page2.png"},
        {"pages.tif", "3", "page3.png"}, {"anim.png", "1", "still.png"},
        {"anim.webp", "1", "still.png"},
    };
    for (const PickedCase &c : cases)
        for (const char *output : OutputNames) {
            const std::string written = dir / output;
            ProgramResult result = RunRqSep({"--page", c.page, dir / c.input, written});
            ASSERT_EQ(result.exitStatus, 0)
                << c.input << " page " << c.page << " to " << output << ": " << result.err;
            const Decoded expected = ReadPng(dir / c.expected);
            // Only the PNG is checked pixel by pixel. The loop after it makes sure that none of
            // the APNG's animation chunks came along with the picked frame.
            if (std::string(output) == "out.png") {
                EXPECT_TRUE(IsSepiaOf(ReadPng(written), expected)) << c.input << " page " << c.page;
                for (const PngChunk &chunk : PngChunksOf(ReadFile(written)))
                    EXPECT_TRUE(chunk.type != "acTL" && chunk.type != "fcTL" &&
                                chunk.type != "fdAT")
                        << chunk.type;
            }
            if (std::string(output) == "out.tif") {
                TIFF *tiff = TIFFOpen(written.c_str(), "r");
                ASSERT_NE(tiff, nullptr);
                uint32_t width = 0;
                // The widths 5, 6 and 7 of the three pages show that the right one was written.
                TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
                EXPECT_EQ(width, expected.width) << c.input << " page " << c.page;
                EXPECT_EQ(TIFFNumberOfDirectories(tiff), 1) << "the page alone";
                TIFFClose(tiff);
            }
            std::remove(written.c_str());
        }
}

} // namespace
