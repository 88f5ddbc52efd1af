// JPEG to JPEG keeps the input's quality, as libjpeg's scaled tables
// estimate it, and its chroma subsampling; options override either, and
// other inputs get quality 90 at 4:2:0.
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SamplingCase {
    const char *name;
    int lumaH, lumaV;
};
const SamplingCase Samplings[] = {
    {"4:4:4", 1, 1}, {"4:2:2", 2, 1}, {"4:2:0", 2, 2}, {"4:4:0", 1, 2}};

class JpegCoding : public testing::Test {
protected:
    // The toned JPEG of a colour JPEG written with extras, as its coding.
    JpegCodingSeen Toned(const JpegExtras &extras, const std::vector<std::string> &options = {}) {
        WriteJpegWith(dir_ / "in.jpg", 24, 16, VariedBytes(3 * 24 * 16, 5), 3, extras);
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {dir_ / "in.jpg", dir_ / "out.jpg"});
        ProgramResult result = RunRqSep(arguments);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return JpegCodingOf(dir_ / "out.jpg");
    }

    ScratchDirectory dir_;
};

TEST_F(JpegCoding, KeepsLibjpegsQualityAndTheSubsampling) {
    for (int quality : {50, 75, 90, 95})
        for (const SamplingCase &sampling : Samplings) {
            JpegExtras extras;
            extras.quality = quality;
            extras.lumaH = sampling.lumaH;
            extras.lumaV = sampling.lumaV;
            EXPECT_EQ(Toned(extras), LibjpegCoding(quality, sampling.lumaH, sampling.lumaV))
                << "quality " << quality << ", " << sampling.name;
        }
}

// Another encoder's scaling of the standard tables, rounded its own way,
// is taken as the nearest quality; tables of a design of their own are
// kept as they are, steps past a byte's included.
TEST_F(JpegCoding, EstimatesNearStandardTablesAndKeepsOthersAsTheyAre) {
    JpegCodingSeen near = LibjpegCoding(80, 2, 2);
    for (size_t k = 0; k + 1 < 64; k += 3) {
        near.luma[k] += 1;
        near.chroma[k + 1] -= 1;
    }
    JpegExtras nearStandard;
    nearStandard.lumaTable = near.luma;
    nearStandard.chromaTable = near.chroma;
    EXPECT_EQ(Toned(nearStandard), LibjpegCoding(80, 2, 2));

    JpegExtras own;
    own.lumaH = own.lumaV = 1;
    for (unsigned k = 0; k < 64; ++k) {
        own.lumaTable.push_back(3 + k % 5);
        own.chromaTable.push_back(k < 32 ? 9 : 300);
    }
    EXPECT_EQ(Toned(own), (JpegCodingSeen{own.lumaTable, own.chromaTable, 1, 1}));
}

TEST_F(JpegCoding, OptionsOverrideWhatIsKept) {
    JpegExtras extras;
    extras.quality = 75;
    extras.lumaH = extras.lumaV = 1;
    EXPECT_EQ(Toned(extras, {"--jpeg-quality", "60"}), LibjpegCoding(60, 1, 1));
    EXPECT_EQ(Toned(extras, {"--jpeg-subsampling", "422"}), LibjpegCoding(75, 2, 1));
    EXPECT_EQ(Toned(extras, {"--jpeg-quality", "30", "--jpeg-subsampling", "420"}),
              LibjpegCoding(30, 2, 2));
}

TEST_F(JpegCoding, OtherInputsGetQuality90At420) {
    WritePng(dir_ / "in.png", VariedRgbPng(24, 16, 2));
    ASSERT_EQ(RunRqSep({dir_ / "in.png", dir_ / "out.jpg"}).exitStatus, 0);
    EXPECT_EQ(JpegCodingOf(dir_ / "out.jpg"), LibjpegCoding(90, 2, 2));
    ASSERT_EQ(RunRqSep({"--jpeg-subsampling", "444", dir_ / "in.png", dir_ / "out.jpg"}).exitStatus,
              0);
    EXPECT_EQ(JpegCodingOf(dir_ / "out.jpg"), LibjpegCoding(90, 1, 1));
}

// A grey JPEG has no chroma to keep: its quality is estimated from the
// luma alone, and the colour output is sampled 4:2:0.
TEST_F(JpegCoding, GreyInputKeepsItsQuality) {
    JpegExtras extras;
    extras.quality = 70;
    WriteJpegWith(dir_ / "grey.jpg", 24, 16, VariedBytes(24 * 16, 8), 1, extras);
    ASSERT_EQ(RunRqSep({dir_ / "grey.jpg", dir_ / "out.jpg"}).exitStatus, 0);
    EXPECT_EQ(JpegCodingOf(dir_ / "out.jpg"), LibjpegCoding(70, 2, 2));
}

} // namespace
