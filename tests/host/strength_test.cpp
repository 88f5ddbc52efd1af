/*
 * Runs the program with --strength on small PNGs and compares what it writes with a reference
 * worked out here. Blended mixes the input's pixels with the full toning from Sepia, and the
 * output must equal that mix at every percentage tried. A second test compares whole files, so
 * that leaving the option out and giving 100 must agree in the encoded bytes and not only in the
 * pixels.
 */
#include "expected_sepia.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>

namespace {

// Each channel between the input's and the full toning's, rounded half up.
std::vector<uint8_t> Blended(const std::vector<uint8_t> &in, const std::vector<uint8_t> &toned,
                             int percent) {
    std::vector<uint8_t> out(in.size());
    // Adding 50 before the division rounds halves up: 10 and 13 at 50 percent give (500 + 650 +
    // 50) / 100 = 12. The sums are in int, so nothing overflows a byte before the cast.
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = static_cast<uint8_t>((in[i] * (100 - percent) + toned[i] * percent + 50) / 100);
    return out;
}

TEST(Strength, WeighsEachChannelBetweenTheInputAndItsToning) {
    ScratchDirectory dir;
    PngLayout layout{23, 7, PNG_COLOR_TYPE_RGB_ALPHA};
    const std::vector<uint8_t> rgba = VariedBytes(4 * 23 * 7, 11);
    layout.samples.assign(rgba.begin(), rgba.end());
    WritePng(dir / "in.png", layout);
    const Decoded in = ReadPng(dir / "in.png");
    const std::vector<uint8_t> toned = Sepia(in.pixels, 4);

    // 0 leaves the pixels as they are, 100 is the module's own; 1 and 99
    // sit where rounding decides most channels
    for (int percent : {0, 1, 50, 99, 100}) {
        ProgramResult result =
            RunRqSep({"--strength", std::to_string(percent), dir / "in.png", dir / "out.png"});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const Decoded out = ReadPng(dir / "out.png");
        ASSERT_EQ(out.channels, 4);
        EXPECT_EQ(out.pixels, Blended(in.pixels, toned, percent)) << percent << "%";
    }
    EXPECT_EQ(Blended(in.pixels, toned, 0), in.pixels);
}

TEST(Strength, FullStrengthIsTheDefaultByteForByte) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", VariedRgbPng(31, 9, 3));
    ASSERT_EQ(RunRqSep({dir / "in.png", dir / "default.png"}).exitStatus, 0);
    ASSERT_EQ(RunRqSep({"--strength", "100", dir / "in.png", dir / "full.png"}).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "full.png"), ReadFile(dir / "default.png"));
}

} // namespace
