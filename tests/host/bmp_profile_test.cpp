// A BMP's embedded ICC profile, read from a V5 header wherever in the file
// it lies, and written into one whenever the image has a profile.
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>

namespace {

// Assembles four bytes little-endian, as BMP header fields are stored: 7C 00 00 00 gives 124.
// Widening each byte to uint32_t before shifting keeps a high byte of 0x80 or more out of a signed
// int, and at() throws on a file too short to hold the field.
uint32_t Field(const std::vector<uint8_t> &file, size_t at) {
    return uint32_t{file.at(at)} | uint32_t{file.at(at + 1)} << 8 |
           uint32_t{file.at(at + 2)} << 16 | uint32_t{file.at(at + 3)} << 24;
}

// The profile a BMP's V5 header says is embedded, read by the header's
// own fields; empty when it says none.
std::vector<uint8_t> EmbeddedProfile(const std::vector<uint8_t> &bmp) {
    // The info header follows the 14-byte file header and opens with its own size, 124 for V5. The
    // size is tested first because a shorter header has no colour space field at offset 56.
    if (Field(bmp, 14) != 124 || Field(bmp, 14 + 56) != 0x4D424544) // PROFILE_EMBEDDED
        return {};
    // The header counts the profile's offset from its own start, not the file's, hence the added
    // 14.
    const size_t at = 14 + Field(bmp, 14 + 112), size = Field(bmp, 14 + 116);
    return std::vector<uint8_t>(bmp.begin() + static_cast<ptrdiff_t>(at),
                                bmp.begin() + static_cast<ptrdiff_t>(at + size));
}

BmpLayout ProfiledBmp() {
    BmpLayout layout;
    layout.headerBytes = 124;
    layout.width = 5;
    layout.height = 3;
    // The 15 values are 5 × 3 pixels. The multiplier gives each channel a different multiple of
    // the value, so 2 becomes 0x020406 and swapped channels would show; the mask drops what
    // overflows 24 bits.
    for (uint8_t value : VariedBytes(15, 51))
        layout.pixels.push_back(uint32_t{value} * 0x010203u & 0xFFFFFFu);
    layout.iccProfile = TestIccProfile();
    return layout;
}

TEST(BmpProfile, AnEmbeddedProfileIsReadAndWrittenWithTheSamePixels) {
    ScratchDirectory dir;
    WriteFile(dir / "in.bmp", BmpFile(ProfiledBmp()));
    ProgramResult toPng = RunRqSep({dir / "in.bmp", dir / "out.png"});
    ASSERT_EQ(toPng.exitStatus, 0) << toPng.err;
    EXPECT_EQ(toPng.err, "");
    EXPECT_EQ(ReadPng(dir / "out.png").iccProfile, TestIccProfile());

    ProgramResult toBmp = RunRqSep({dir / "in.bmp", dir / "out.bmp"});
    ASSERT_EQ(toBmp.exitStatus, 0) << toBmp.err;
    EXPECT_EQ(EmbeddedProfile(ReadFile(dir / "out.bmp")), TestIccProfile());
    // Both outputs come from the same input, so the PNG serves as the reference for the toned
    // pixels.
    EXPECT_EQ(ReadBmp(ReadFile(dir / "out.bmp"), false).pixels, ReadPng(dir / "out.png").pixels);

    for (const bool alpha : {false, true}) {
        PngLayout png{5, 3, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB};
        // Alpha, where present, is 200 too, so the pixels are partly transparent and a lost alpha
        // channel would show.
        png.samples.assign(alpha ? 4 * 15 : 3 * 15, 200);
        png.iccProfile = TestIccProfile();
        WritePng(dir / "in.png", png);
        ProgramResult fromPng = RunRqSep({dir / "in.png", dir / "from-png.bmp"});
        ASSERT_EQ(fromPng.exitStatus, 0) << fromPng.err;
        const std::vector<uint8_t> bmp = ReadFile(dir / "from-png.bmp");
        EXPECT_EQ(EmbeddedProfile(bmp), TestIccProfile()) << "alpha " << alpha;
        ASSERT_EQ(RunRqSep({dir / "in.png", dir / "from-png.png"}).exitStatus, 0);
        EXPECT_EQ(ReadBmp(bmp, alpha).pixels, ReadPng(dir / "from-png.png").pixels)
            << "the profile does not move the pixels, alpha " << alpha;
    }
}

TEST(BmpProfile, StripLeavesTheProfileOut) {
    ScratchDirectory dir;
    WriteFile(dir / "in.bmp", BmpFile(ProfiledBmp()));
    ProgramResult result = RunRqSep({"--strip", dir / "in.bmp", dir / "out.bmp"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // 40 bytes is the size of the basic info header, which has no fields for a profile.
    EXPECT_EQ(Field(ReadFile(dir / "out.bmp"), 14), 40u) << "a plain header";
}

} // namespace
