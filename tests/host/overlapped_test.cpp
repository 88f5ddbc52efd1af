// The decoder and the encoder on threads of their own change nothing but
// the time: the bytes written are those of the serial pipeline, and a
// decoder failing halfway through still fails the image.
#include "formats/bmp/bmp_format.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/png/png_format.h"
#include "formats/tiff/tiff_format.h"
#include "formats/webp/webp_format.h"
#include "damaged_files.h"
#include "format_files.h"
#include "run/file_pipeline.h"
#include "run/open_image.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <set>
#include <thread>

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
    OpenFile out(std::fopen(output.c_str(), "w+b")); // a TIFF's pages are linked by reading back
    Failure failure{HostError::CannotOpen, ""};
    const ImageFormat *inputFormat = nullptr;
    std::unique_ptr<ImageSource> source = OpenImage(in, 1u << 28, &inputFormat, &failure);
    if (!source)
        return failure;
    RunContext run(1u << 30, 2);
    run.overlapStages = overlapped;
    const FileEvents events;
    FilePipeline pipeline(run, Module(), events);
    const int pages = source->Pages();
    if (auto failed = pipeline.Prepare(std::move(source), format, {}, pages))
        return failed;
    EncodeSettings encode;
    encode.webpLossless = true;
    return pipeline.Run(out.get(), encode);
}

// Rows of grey, and the threads that asked for them.
class ThreadRecordingSource final : public ImageSource {
public:
    ThreadRecordingSource(int32_t width, int32_t height) { width_ = width, height_ = height; }
    uint64_t WholeImageBytes() const override { return 0; }
    std::optional<Failure> Start(uint64_t) override { return std::nullopt; }
    std::optional<Failure> ReadRow(uint8_t *row) override {
        std::fill(row, row + 3 * width_, 128);
        threads.insert(std::this_thread::get_id());
        return std::nullopt;
    }
    std::optional<Failure> Finish() override { return std::nullopt; }
    std::set<std::thread::id> threads;
};

// Whether an image of the run's smallest overlapped size, and one a pixel
// smaller, were decoded on a thread of their own.
TEST(Overlapped, ImagesBelowTheRunsSizeStayOnTheFilesThread) {
    for (const int32_t width : {100, 99}) {
        RunContext run(1u << 30, 2);
        run.overlapFromPixels = 100 * 40;
        const FileEvents events;
        FilePipeline pipeline(run, Module(), events);
        auto source = std::make_unique<ThreadRecordingSource>(width, 40);
        ThreadRecordingSource &recorded = *source;
        ASSERT_FALSE(pipeline.Prepare(std::move(source), BmpFormat));
        OpenFile out(std::tmpfile());
        ASSERT_FALSE(pipeline.Run(out.get(), EncodeSettings{}));
        const bool onThisThread = recorded.threads == std::set{std::this_thread::get_id()};
        EXPECT_EQ(onThisThread, width == 99) << width << " × 40";
    }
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
    // the widest page not the first, so that the queue is sized for it
    WriteTiffPages(dir / "pages.tif",
                   {VariedTiffPage(64, 50, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, 35),
                    VariedTiffPage(300, 200, 3, PHOTOMETRIC_RGB, 0, 36),
                    VariedTiffPage(120, 90, 1, PHOTOMETRIC_MINISBLACK, 0, 37)});
    const PipelineCase cases[] = {
        {"PNG to PNG", "rgb.png", PngFormat},
        {"JPEG to JPEG", "photo.jpg", JpegFormat},
        {"PNG with alpha to lossless WebP", "rgba.png", WebpFormat},
        {"JPEG to BMP", "photo.jpg", BmpFormat},
        {"TIFF of three pages to TIFF", "pages.tif", TiffFormat},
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
