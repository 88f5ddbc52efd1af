// The decoder and the encoder on threads of their own change nothing but
// the time: the bytes written are those of the serial pipeline, a decoder
// failing halfway through still fails the image, and an image one pixel
// wide costs about what a square one of its pixels does.
#include "formats/bmp/bmp_format.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/png/png_format.h"
#include "formats/tiff/tiff_format.h"
#include "formats/webp/webp_format.h"
#include "damaged_files.h"
#include "expected_sepia.h"
#include "format_files.h"
#include "run/pipeline/image_pipeline.h"
#include "run/pipeline/open_image.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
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
    std::unique_ptr<ImageSource> source =
        OpenImage(in, DecodeLimits{1u << 28}, &inputFormat, &failure);
    if (!source)
        return failure;
    RunContext run(1u << 30, 2);
    run.overlapStages = overlapped;
    const FileEvents events;
    ImagePipeline pipeline(run, Module(), events);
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
        ImagePipeline pipeline(run, Module(), events);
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

// A grey PNG of varied samples, and what rq-sep reads of it: blue, green
// and red each the grey.
Decoded WriteGreyPng(const std::string &path, uint32_t width, uint32_t height) {
    PngLayout grey{width, height, PNG_COLOR_TYPE_GRAY};
    const std::vector<uint8_t> samples = VariedBytes(size_t{width} * height, 38);
    grey.samples.assign(samples.begin(), samples.end());
    WritePng(path, grey);
    Decoded read{width, height, 3, {}, {}, {}};
    read.pixels.reserve(3 * samples.size());
    for (const uint8_t sample : samples)
        read.pixels.insert(read.pixels.end(), 3, sample);
    return read;
}

// What a format's output holds, blue, green and red from the top row down.
std::vector<uint8_t> PixelsOf(const ImageFormat &format, const std::string &path) {
    if (&format == &BmpFormat)
        return ReadBmp(ReadFile(path), false).pixels;
    if (&format == &TiffFormat) {
        int channels = 0;
        return ReadTiffPixels(path, &channels);
    }
    return ReadPng(path).pixels;
}

// The costs a row once paid by itself (a lock and a wake-up between the
// stages, a BMP's seek, the progress) made a 1 × 2^20 image cost a hundred
// times and more what 1024 × 1024 did. The bound is loose enough for
// the sanitizers, which slow the calls made a row more than the pixels.
TEST(Overlapped, ATallImageOnePixelWideCostsAboutWhatASquareOneDoes) {
    ScratchDirectory dir;
    constexpr uint32_t Side = 1024;
    const Decoded square = WriteGreyPng(dir / "square.png", Side, Side);
    const Decoded tall = WriteGreyPng(dir / "tall.png", 1, Side * Side);
    auto secondsToFilter = [&](const std::string &input, const ImageFormat &format) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Filter(dir / input, dir / "out", format, true)) << input;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (const ImageFormat *format : {&PngFormat, &BmpFormat, &TiffFormat}) {
        const double squareSeconds = secondsToFilter("square.png", *format);
        EXPECT_EQ(PixelsOf(*format, dir / "out"), Sepia(square.pixels, 3)) << format->name;
        const double tallSeconds = secondsToFilter("tall.png", *format);
        EXPECT_EQ(PixelsOf(*format, dir / "out"), Sepia(tall.pixels, 3)) << format->name;
        EXPECT_LT(tallSeconds, 20 * std::max(squareSeconds, 0.05))
            << format->name << ": " << tallSeconds << " s, the square " << squareSeconds << " s";
    }
}

struct ToldCase {
    int32_t width, height;
    std::vector<int32_t> told; // rows at each telling
};

// The rows stored are told a block of pixels at a time, every one of
// them, the last surely: not once a row for an image one pixel wide, nor
// less than once a row for rows wider than a block.
TEST(Overlapped, RowsStoredAreToldABlockOfPixelsAtATime) {
    const ToldCase cases[] = {
        {1, 200000, {65536, 65536, 65536, 3392}},
        {35, 39, {39}},
        {70000, 3, {1, 1, 1}},
    };
    for (const ToldCase &c : cases) {
        RunContext run(1u << 30, 2);
        FileEvents events;
        std::vector<int32_t> told;
        events.rowsDone = [&told](int32_t rows) { told.push_back(rows); };
        ImagePipeline pipeline(run, Module(), events);
        ASSERT_FALSE(pipeline.Prepare(std::make_unique<ThreadRecordingSource>(c.width, c.height),
                                      BmpFormat));
        OpenFile out(std::tmpfile());
        ASSERT_FALSE(pipeline.Run(out.get(), EncodeSettings{}));
        EXPECT_EQ(told, c.told) << c.width << " × " << c.height;
    }
}

} // namespace
