// The TIFF encoder's strips, predicted and compressed on helper threads and
// written raw, must read back through libtiff to the exact pixels whatever
// the shape: one row, a partial last strip, rows that fill strips exactly,
// a row longer than a strip, an odd width, alpha. And how many threads
// compress them must not change a byte of the file.
#include "expected_sepia.h"
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

namespace {

struct TiffShape {
    const char *name;
    uint32_t width, height;
    bool alpha;
    uint32_t strips; // that the file holds
};

uint32_t StripsOf(const std::string &path) {
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return 0;
    const uint32_t strips = TIFFNumberOfStrips(tiff);
    TIFFClose(tiff);
    return strips;
}

TEST(ParallelTiff, StripsReadBackExactlyAndDoNotDependOnThreads) {
    const TiffShape shapes[] = {
        {"one row", 35, 1, false, 1},
        {"a partial last strip", 2000, 300, false, 7},
        {"rows that fill strips exactly", 16384, 8, true, 2},
        {"a row longer than a strip", 90000, 3, false, 3},
        {"an odd width", 333, 500, false, 2},
        {"alpha", 1000, 77, true, 2},
    };
    ScratchDirectory dir;
    for (const TiffShape &s : shapes) {
        PngLayout layout{s.width, s.height,
                         s.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB};
        const std::vector<uint8_t> samples =
            VariedBytes(size_t{s.width} * s.height * (s.alpha ? 4 : 3), 27);
        layout.samples.assign(samples.begin(), samples.end());
        WritePng(dir / "in.png", layout);
        const Decoded in = ReadPng(dir / "in.png");
        ASSERT_EQ(RunRqSep({"-j", "1", dir / "in.png", dir / "one.tif"}).exitStatus, 0) << s.name;
        ASSERT_EQ(RunRqSep({"-j", "8", dir / "in.png", dir / "many.tif"}).exitStatus, 0) << s.name;
        int channels = 0;
        EXPECT_EQ(ReadTiffPixels(dir / "many.tif", &channels), Sepia(in.pixels, in.channels))
            << s.name;
        EXPECT_EQ(channels, in.channels) << s.name;
        EXPECT_EQ(StripsOf(dir / "many.tif"), s.strips) << s.name;
        EXPECT_EQ(ReadFile(dir / "one.tif"), ReadFile(dir / "many.tif")) << s.name;
    }
}

} // namespace
