// What an output format cannot hold is said once a file, naming each kind
// dropped, from what the format declares it holds; --strip says nothing.
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

namespace {

std::vector<uint8_t> Bytes(const std::string &text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A PNG with a profile, EXIF, XMP, a density and a comment.
PngLayout PngWithEveryKind() {
    PngLayout layout{4, 3, PNG_COLOR_TYPE_RGB};
    layout.samples.assign(3 * 12, 90);
    layout.iccProfile = TestIccProfile();
    layout.exif = TestExif();
    layout.chunks = {
        {"pHYs", {0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}},
        {"iTXt", Bytes(std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + "<x:xmpmeta/>")},
        {"tEXt", Bytes(std::string("Comment\0a comment", 17))},
    };
    return layout;
}

TEST(DroppedMetadata, EachOutputNamesWhatItCannotHoldOnOneLine) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", PngWithEveryKind());
    const struct {
        const char *output, *dropped; // "" when everything is held
    } cases[] = {
        {"out.png", ""},
        {"out.jpg", ""},
        {"out.tif", "TIFF cannot hold comments; dropped"},
        {"out.webp", "WebP cannot hold density, comments; dropped"},
        {"out.bmp", "BMP cannot hold EXIF, XMP, comments; dropped"},
    };
    for (const auto &c : cases) {
        const ProgramResult result = RunRqSep({dir / "in.png", dir / c.output});
        ASSERT_EQ(result.exitStatus, 0) << c.output << ": " << result.err;
        EXPECT_EQ(result.err,
                  *c.dropped ? "rq-sep: " + dir / "in.png" + ": warning: " + c.dropped + "\n" : "")
            << c.output;
        const ProgramResult stripped = RunRqSep({"--strip", dir / "in.png", dir / c.output});
        ASSERT_EQ(stripped.exitStatus, 0) << c.output << ": " << stripped.err;
        EXPECT_EQ(stripped.err, "") << c.output << " with --strip";
    }
}

} // namespace
