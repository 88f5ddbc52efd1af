// The decoder and the encoder on threads of their own change nothing but
// the time: the bytes written are those of the serial pipeline, and a
// decoder failing halfway through still fails the image.
#include "formats/codecs.h"
#include "damaged_files.h"
#include "run/filter_file.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>

namespace {

const PluginModule &Module() {
    static PluginModule module;
    static bool loaded = [] {
        std::string error;
        std::optional<std::string> path = FindDefaultPlugin(&error);
        return path && module.Load(*path, &error);
    }();
    EXPECT_TRUE(loaded);
    return module;
}

// Filters the file at input into output; the failure, if any.
std::optional<Failure> Filter(const std::string &input, const std::string &output,
                              ImageFormat format, bool overlapped) {
    OpenFile in(std::fopen(input.c_str(), "rb"));
    OpenFile out(std::fopen(output.c_str(), "wb"));
    Failure failure{HostError::CannotOpen, ""};
    ImageFormat inputFormat;
    std::unique_ptr<ImageSource> source = OpenSource(in, 1u << 28, &inputFormat, &failure);
    if (!source)
        return failure;
    EncodeSettings encode;
    encode.webpLossless = true;
    return FilterImage(Module(), *source, out.get(), format, encode, 1u << 30, FileEvents{},
                       overlapped);
}

struct PipelineCase {
    const char *name, *input;
    ImageFormat output;
};

TEST(Overlapped, WritesTheBytesOfTheSerialPipeline) {
    ScratchDirectory dir;
    WritePng(dir / "rgb.png", VariedRgbPng(300, 200, 31));
    PngLayout rgba{64, 50, PNG_COLOR_TYPE_RGB_ALPHA};
    std::vector<uint8_t> samples = VariedBytes(4 * 64 * 50, 32);
    rgba.samples.assign(samples.begin(), samples.end());
    WritePng(dir / "rgba.png", rgba);
    WriteJpeg(dir / "photo.jpg", 320, 240, VariedBytes(3 * 320 * 240, 33));
    const PipelineCase cases[] = {
        {"PNG to PNG", "rgb.png", ImageFormat::Png},
        {"JPEG to JPEG", "photo.jpg", ImageFormat::Jpeg},
        {"PNG with alpha to lossless WebP", "rgba.png", ImageFormat::Webp},
        {"JPEG to BMP", "photo.jpg", ImageFormat::Bmp},
    };
    for (const PipelineCase &c : cases) {
        ASSERT_FALSE(Filter(dir / c.input, dir / "serial", c.output, false)) << c.name;
        ASSERT_FALSE(Filter(dir / c.input, dir / "overlapped", c.output, true)) << c.name;
        EXPECT_EQ(ReadFile(dir / "overlapped"), ReadFile(dir / "serial")) << c.name;
    }
}

TEST(Overlapped, ADecoderFailingHalfwayFailsTheImage) {
    ScratchDirectory dir;
    WritePng(dir / "whole.png", VariedRgbPng(300, 400, 34));
    WriteFile(dir / "half.png", Flipped(ReadFile(dir / "whole.png"), 60000, 64));
    for (bool overlapped : {false, true}) {
        std::optional<Failure> failure =
            Filter(dir / "half.png", dir / "out.png", ImageFormat::Png, overlapped);
        ASSERT_TRUE(failure) << "overlapped " << overlapped;
        EXPECT_EQ(failure->error, HostError::CorruptImage) << failure->Message();
    }
}

} // namespace
