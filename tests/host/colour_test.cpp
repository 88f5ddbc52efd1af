// --colour srgb: pixels of an image with an RGB profile taken to sRGB by
// lcms2 and then toned, the output telling sRGB; keep, the default, and
// untagged images change nothing.
#include "expected_sepia.h"
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <zlib.h>

#include <functional>

#include <string>

namespace {

std::vector<uint8_t> Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A matrix-shaper profile of D65 white with the primaries given and one
// curve for all three channels.
std::vector<uint8_t> RgbProfile(const cmsCIExyYTRIPLE &primaries, cmsToneCurve *curve) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    std::vector<uint8_t> bytes = Saved(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

std::vector<uint8_t> AdobeRgb() {
    return RgbProfile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
                      cmsBuildGamma(nullptr, 563.0 / 256));
}

// sRGB's curve on wider primaries.
std::vector<uint8_t> DisplayP3() {
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return RgbProfile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                      cmsBuildParametricToneCurve(nullptr, 4, srgbCurve));
}

// lcms2's sRGB as saved, but the header's date and time of saving, which
// differ from one run to the next.
std::vector<uint8_t> Undated(std::vector<uint8_t> profile) {
    if (profile.size() >= 36)
        std::fill(profile.begin() + 24, profile.begin() + 36, 0);
    return profile;
}
std::vector<uint8_t> Srgb() { return Undated(Saved(cmsCreate_sRGBProfile())); }

// What lcms2 makes of the pixels in sRGB, perceptually, alpha as it was.
std::vector<uint8_t> InSrgb(std::vector<uint8_t> pixels, int channels,
                            const std::vector<uint8_t> &profile) {
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    const cmsUInt32Number layout = channels == 4 ? TYPE_BGRA_8 : TYPE_BGR_8;
    cmsHTRANSFORM transform = cmsCreateTransform(from, layout, to, layout, INTENT_PERCEPTUAL,
                                                 channels == 4 ? cmsFLAGS_COPY_ALPHA : 0);
    cmsDoTransform(transform, pixels.data(), pixels.data(),
                   cmsUInt32Number(pixels.size() / size_t(channels)));
    cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return pixels;
}

void ExpectWithinOne(const std::vector<uint8_t> &got, const std::vector<uint8_t> &expected,
                     const std::string &context) {
    ASSERT_EQ(got.size(), expected.size()) << context;
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_LE(std::abs(int{got[i]} - int{expected[i]}), 1) << context << ", byte " << i;
}

bool HasChunk(const std::vector<PngChunk> &chunks, const std::string &type) {
    for (const PngChunk &chunk : chunks)
        if (chunk.type == type)
            return true;
    return false;
}

struct ProfileCase {
    const char *name;
    std::vector<uint8_t> profile;
};

class Colour : public testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string> &arguments) {
        ProgramResult result = RunRqSep(arguments);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return result;
    }

    const ProfileCase profiles_[2] = {{"Adobe RGB", AdobeRgb()}, {"Display P3", DisplayP3()}};
    ScratchDirectory dir_;
};

// PNG to PNG, with alpha: the colour chunks that told the old space go,
// the other chunks stay.
TEST_F(Colour, PngIsConvertedThenTonedAndTaggedSrgb) {
    for (const ProfileCase &profile : profiles_) {
        PngLayout layout{19, 6, PNG_COLOR_TYPE_RGB_ALPHA};
        const std::vector<uint8_t> rgba = VariedBytes(4 * 19 * 6, 3);
        layout.samples.assign(rgba.begin(), rgba.end());
        layout.iccProfile = profile.profile;
        layout.chunks = {{"gAMA", {0, 0, 0xB1, 0x8F}}, {"tEXt", {'A', 0, 'b'}}};
        WritePng(dir_ / "in.png", layout);
        Run({"--colour", "srgb", dir_ / "in.png", dir_ / "out.png"});

        const Decoded in = ReadPng(dir_ / "in.png"), out = ReadPng(dir_ / "out.png");
        ExpectWithinOne(out.pixels, Sepia(InSrgb(in.pixels, 4, profile.profile), 4), profile.name);
        EXPECT_EQ(Undated(out.iccProfile), Srgb()) << profile.name;
        const std::vector<PngChunk> chunks = PngChunksOf(ReadFile(dir_ / "out.png"));
        EXPECT_FALSE(HasChunk(chunks, "gAMA")) << profile.name;
        EXPECT_TRUE(HasChunk(chunks, "tEXt")) << profile.name;
    }
}

// Rows are converted in groups of about 64 KiB, 10 rows of 2000 pixels,
// on the helper threads, a few groups in flight: 45 rows end in part of a
// group, and with one helper the groups in flight are reused.
TEST_F(Colour, RowsCrossGroupsWithAnyNumberOfHelpers) {
    PngLayout layout = VariedRgbPng(2000, 45, 5);
    layout.iccProfile = AdobeRgb();
    WritePng(dir_ / "tall.png", layout);
    const Decoded in = ReadPng(dir_ / "tall.png");
    for (const char *jobs : {"1", "8"}) {
        Run({"-j", jobs, "--colour", "srgb", dir_ / "tall.png", dir_ / "out.png"});
        ExpectWithinOne(ReadPng(dir_ / "out.png").pixels,
                        Sepia(InSrgb(in.pixels, 3, layout.iccProfile), 3),
                        std::string("-j ") + jobs);
    }
}

// The pixels through PNG, which keeps them exactly; the profile through
// JPEG too.
TEST_F(Colour, JpegIsConvertedThenTonedAndTaggedSrgb) {
    for (const ProfileCase &profile : profiles_) {
        WriteJpeg(dir_ / "in.jpg", 16, 8, VariedBytes(3 * 16 * 8, 4), profile.profile);
        Run({"--colour", "srgb", dir_ / "in.jpg", dir_ / "out.png"});
        ExpectWithinOne(ReadPng(dir_ / "out.png").pixels,
                        Sepia(InSrgb(ReadJpeg(dir_ / "in.jpg").pixels, 3, profile.profile), 3),
                        profile.name);
        Run({"--colour", "srgb", dir_ / "in.jpg", dir_ / "out.jpg"});
        EXPECT_EQ(Undated(ReadJpeg(dir_ / "out.jpg").iccProfile), Srgb()) << profile.name;
    }
}

// A WebP's ICCP chunk, read before the page is: its pixels come out as the
// same pixels' in a PNG of the same profile.
TEST_F(Colour, WebpIsConvertedAsAPngOfItsPixelsAndProfile) {
    PngLayout layout = VariedRgbPng(9, 5, 6);
    std::vector<uint8_t> bgra;
    for (size_t i = 0; i < layout.samples.size(); i += 3)
        bgra.insert(bgra.end(), {uint8_t(layout.samples[i + 2]), uint8_t(layout.samples[i + 1]),
                                 uint8_t(layout.samples[i]), 255});
    for (const ProfileCase &profile : profiles_) {
        layout.iccProfile = profile.profile;
        WritePng(dir_ / "in.png", layout);
        WriteWebp(dir_ / "in.webp", 9, 5, bgra, true, {}, profile.profile);
        Run({"--colour", "srgb", dir_ / "in.png", dir_ / "png.png"});
        Run({"--colour", "srgb", dir_ / "in.webp", dir_ / "webp.png"});
        const Decoded fromPng = ReadPng(dir_ / "png.png"), fromWebp = ReadPng(dir_ / "webp.png");
        EXPECT_EQ(fromWebp.pixels, fromPng.pixels) << profile.name;
        EXPECT_EQ(Undated(fromWebp.iccProfile), Srgb()) << profile.name;
    }
}

TEST_F(Colour, JpegKeepsItsOtherMarkers) {
    JpegExtras extras;
    extras.markers = {{0xFE, {'n', 'o', 't', 'e'}}, {0xED, {'I', 'P', 'T', 'C'}}};
    // the profile as APP2 segments after the others
    std::vector<uint8_t> app2 = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    const std::vector<uint8_t> adobe = AdobeRgb();
    app2.insert(app2.end(), adobe.begin(), adobe.end());
    extras.markers.push_back({0xE2, app2});
    WriteJpegWith(dir_ / "in.jpg", 16, 8, VariedBytes(3 * 16 * 8, 4), 3, extras);
    Run({"--colour", "srgb", dir_ / "in.jpg", dir_ / "out.jpg"});
    const std::vector<JpegMarker> markers = JpegMarkersOf(ReadFile(dir_ / "out.jpg"));
    for (const JpegMarker &kept : {extras.markers[0], extras.markers[1]})
        EXPECT_NE(std::find(markers.begin(), markers.end(), kept), markers.end()) << kept.code;
    EXPECT_EQ(Undated(ReadJpeg(dir_ / "out.jpg").iccProfile), Srgb());
}

// A grey image's profile says what its values mean: here that they are
// linear light, which sRGB's grey lifts.
TEST_F(Colour, GreyImagesAreTakenThroughTheirGreyProfile) {
    cmsToneCurve *linear = cmsBuildGamma(nullptr, 1.0);
    const std::vector<uint8_t> profile = Saved(cmsCreateGrayProfile(cmsD50_xyY(), linear));
    cmsFreeToneCurve(linear);
    const std::vector<uint8_t> grey = VariedBytes(11 * 4, 2);
    // what lcms2 makes of each grey value in sRGB
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(from, TYPE_GRAY_8, to, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    std::vector<uint8_t> inSrgb(3 * grey.size());
    cmsDoTransform(transform, grey.data(), inSrgb.data(), cmsUInt32Number(grey.size()));
    cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);

    PngLayout layout{11, 4, PNG_COLOR_TYPE_GRAY};
    layout.samples.assign(grey.begin(), grey.end());
    layout.iccProfile = profile;
    WritePng(dir_ / "grey.png", layout);
    Run({"--colour", "srgb", dir_ / "grey.png", dir_ / "out.png"});
    const Decoded out = ReadPng(dir_ / "out.png");
    ExpectWithinOne(out.pixels, Sepia(inSrgb, 3), "grey PNG");
    EXPECT_EQ(Undated(out.iccProfile), Srgb());
}

// A GRAY profile beside colour pixels would make them grey: it describes
// other pixels than these, and is ignored with a warning, in every format.
TEST_F(Colour, AProfileOfAnotherColourSpaceIsIgnoredWithAWarning) {
    cmsToneCurve *linear = cmsBuildGamma(nullptr, 1.0);
    const std::vector<uint8_t> grey = Saved(cmsCreateGrayProfile(cmsD50_xyY(), linear));
    cmsFreeToneCurve(linear);
    const std::vector<uint8_t> bgr = VariedBytes(3 * 6 * 4, 8);
    const struct {
        const char *input;
        std::function<void(const std::string &path)> write;
    } cases[] = {
        {"in.png",
         [&](const std::string &path) {
             // as a chunk of its own: libpng would refuse to write it
             PngLayout layout = VariedRgbPng(6, 4, 8);
             uLongf length = compressBound(uLong(grey.size()));
             std::vector<uint8_t> chunk = {'I', 'C', 'C', 0, 0};
             chunk.resize(chunk.size() + length);
             compress(chunk.data() + 5, &length, grey.data(), uLong(grey.size()));
             chunk.resize(5 + length);
             layout.chunks = {{"iCCP", chunk}};
             WritePng(path, layout);
         }},
        {"in.jpg", [&](const std::string &path) { WriteJpeg(path, 6, 4, bgr, grey); }},
        {"in.webp",
         [&](const std::string &path) {
             std::vector<uint8_t> bgra;
             for (size_t i = 0; i < bgr.size(); i += 3)
                 bgra.insert(bgra.end(), {bgr[i], bgr[i + 1], bgr[i + 2], 255});
             WriteWebp(path, 6, 4, bgra, true, {}, grey);
         }},
        {"in.tif",
         [&](const std::string &path) {
             TiffLayout layout{6, 4};
             layout.samples_.assign(bgr.begin(), bgr.end());
             layout.iccProfile = grey;
             WriteTiff(path, layout);
         }},
    };
    for (const auto &c : cases) {
        c.write(dir_ / c.input);
        const ProgramResult result = Run({"--colour", "srgb", dir_ / c.input, dir_ / "out.png"});
        EXPECT_EQ(result.err, "rq-sep: " + dir_ / c.input +
                                  ": warning: left out of the metadata: an ICC profile of GRAY "
                                  "data, which does not fit the colour pixels; ignored\n")
            << c.input;
        Run({"-q", dir_ / c.input, dir_ / "untouched.png"});
        const Decoded out = ReadPng(dir_ / "out.png");
        EXPECT_EQ(out.pixels, ReadPng(dir_ / "untouched.png").pixels) << c.input;
        EXPECT_TRUE(out.iccProfile.empty()) << c.input;
    }
}

// Under -v one line names the profile converted from, by its description;
// nothing is said without -v, nor of an image that is not converted.
TEST_F(Colour, VerboseNamesTheProfileConvertedFrom) {
    cmsHPROFILE described = cmsOpenProfileFromMem(profiles_[0].profile.data(),
                                                  cmsUInt32Number(profiles_[0].profile.size()));
    cmsMLU *description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "Wide Gamut Test");
    cmsWriteTag(described, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    PngLayout layout = VariedRgbPng(5, 3, 2);
    layout.iccProfile = Saved(described);
    WritePng(dir_ / "tagged.png", layout);
    WritePng(dir_ / "untagged.png", VariedRgbPng(5, 3, 2));
    const std::string said = "rq-sep: " + dir_ / "tagged.png" +
                             ": converted to sRGB from the ICC profile 'Wide Gamut Test'\n";
    const ProgramResult verbose =
        Run({"-v", "--colour", "srgb", dir_ / "tagged.png", dir_ / "out.png"});
    EXPECT_EQ(verbose.err.substr(0, said.size()), said);
    EXPECT_EQ(verbose.err.find("converted", said.size()), std::string::npos) << verbose.err;
    EXPECT_EQ(Run({"--colour", "srgb", dir_ / "tagged.png", dir_ / "out.png"}).err, "");
    EXPECT_EQ(Run({"-v", "--colour", "srgb", dir_ / "untagged.png", dir_ / "out.png"})
                  .err.find("converted"),
              std::string::npos);
}

// keep is the default, byte for byte, and an untagged image is sRGB already.
TEST_F(Colour, KeepAndUntaggedImagesChangeNothing) {
    PngLayout tagged = VariedRgbPng(13, 5, 9);
    tagged.iccProfile = AdobeRgb();
    WritePng(dir_ / "tagged.png", tagged);
    WritePng(dir_ / "untagged.png", VariedRgbPng(13, 5, 9));
    const std::pair<const char *, const char *> cases[] = {{"tagged.png", "keep"},
                                                           {"untagged.png", "srgb"}};
    for (const auto &[input, colour] : cases) {
        Run({dir_ / input, dir_ / "default.png"});
        Run({"--colour", colour, dir_ / input, dir_ / "out.png"});
        EXPECT_EQ(ReadFile(dir_ / "out.png"), ReadFile(dir_ / "default.png")) << input;
    }
}

TEST_F(Colour, AProfileLcmsCannotReadFailsTheFile) {
    PngLayout layout = VariedRgbPng(4, 4, 1);
    layout.iccProfile = TestIccProfile(); // an RGB header over noise
    WritePng(dir_ / "odd.png", layout);
    ProgramResult result = RunRqSep({"--colour", "srgb", dir_ / "odd.png", dir_ / "out.png"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("an ICC profile that lcms2 cannot convert to sRGB"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(FileExists(dir_ / "out.png"));
}

} // namespace
