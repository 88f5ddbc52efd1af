// The decoder and the encoder on threads of their own change nothing but
// the time: the bytes written are those of the serial pipeline, and a
// decoder failing halfway through still fails the image.
#include "formats/bmp/bmp_format.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/png/png_format.h"
#include "formats/webp/webp_format.h"
#include "damaged_files.h"
#include "run/file_pipeline.h"
#include "run/open_image.h"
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
                              const ImageFormat &format, bool overlapped) {
    OpenFile in(std::fopen(input.c_str(), "rb"));
    OpenFile out(std::fopen(output.c_str(), "wb"));
    Failure failure{HostError::CannotOpen, ""};
    const ImageFormat *inputFormat = nullptr;
    std::unique_ptr<ImageSource> source = OpenImage(in, 1u << 28, &inputFormat, &failure);
    if (!source)
        return failure;
    RunContext run(1u << 30, 2);
    run.overlapStages = overlapped;
    const FileEvents events;
    FilePipeline pipeline(run, Module(), events);
    if (auto failed = pipeline.Prepare(std::move(source), format))
        return failed;
    EncodeSettings encode;
    encode.webpLossless = true;
    return pipeline.Run(out.get(), encode);
}

struct PipelineCase {
    const char *name, *input;
    const ImageFormat &output;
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
        {"PNG to PNG", "rgb.png", PngFormat},
        {"JPEG to JPEG", "photo.jpg", JpegFormat},
        {"PNG with alpha to lossless WebP", "rgba.png", WebpFormat},
        {"JPEG to BMP", "photo.jpg", BmpFormat},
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
            Filter(dir / "half.png", dir / "out.png", PngFormat, overlapped);
        ASSERT_TRUE(failure) << "overlapped " << overlapped;
        EXPECT_EQ(failure->error, HostError::CorruptImage) << failure->Message();
    }
}

} // namespace
