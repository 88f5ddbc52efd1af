// The PNG encoder's image data, filtered and compressed in strips on helper
// threads, must be one standard zlib stream that stock libpng and zlib
// decode to the exact pixels: a partial last strip, one row, rows that
// fill a strip exactly, a row longer than a strip, alpha. And a strip that
// fails to compress must fail the image.
#include "image_files.h"
#include "image_sink.h"
#include "parallel_idat.h"
#include "run_program.h"
#include "worker_pool.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

struct ShapeCase {
    const char *name;
    int32_t width, height;
    int channels;
};

// Rows that repeat every other row, so that the compressor finds matches
// up to a strip's first row; a little noise on top.
std::vector<uint8_t> RepeatingPixels(size_t rowBytes, size_t height) {
    std::vector<uint8_t> pixels = VariedBytes(rowBytes * height, 24);
    for (size_t y = 0; y < height; ++y)
        for (size_t i = 0; i < rowBytes; ++i) {
            uint8_t &byte = pixels[y * rowBytes + i];
            byte = byte % 16 == 0 ? byte : static_cast<uint8_t>(i * 7 + (y % 2) * 50);
        }
    return pixels;
}

// The image data of a PNG file inflated by zlib itself, which checks the
// stream's Adler-32 (libpng stops reading at the last row).
std::vector<uint8_t> InflatedImageData(const std::string &path, size_t size) {
    const std::vector<uint8_t> png = ReadFile(path);
    std::vector<uint8_t> stream;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 |
                              size_t{png[at + 2]} << 8 | png[at + 3];
        if (std::equal(png.begin() + static_cast<ptrdiff_t>(at) + 4,
                       png.begin() + static_cast<ptrdiff_t>(at) + 8, "IDAT"))
            stream.insert(stream.end(), png.begin() + static_cast<ptrdiff_t>(at) + 8,
                          png.begin() + static_cast<ptrdiff_t>(at + 8 + length));
        at += 12 + length;
    }
    std::vector<uint8_t> data(size + 1);
    uLongf length = data.size();
    EXPECT_EQ(uncompress(data.data(), &length, stream.data(), stream.size()), Z_OK);
    data.resize(length);
    return data;
}

// Encodes pixels through the sink into path; returns them.
std::vector<uint8_t> EncodePng(const std::string &path, const ShapeCase &c) {
    FILE *file = std::fopen(path.c_str(), "wb");
    Failure failure{HostError::CannotWrite, ""};
    std::vector<std::string> warnings;
    std::unique_ptr<ImageSink> sink =
        OpenPngSink(file, {c.width, c.height, c.channels}, ImageMetadata{}, EncodeSettings{},
                    &warnings, &failure);
    const size_t rowBytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.channels);
    std::vector<uint8_t> pixels = RepeatingPixels(rowBytes, static_cast<size_t>(c.height));
    for (int32_t y = 0; sink && y < c.height; ++y)
        EXPECT_FALSE(sink->WriteRow(pixels.data() + rowBytes * static_cast<size_t>(y))) << c.name;
    EXPECT_TRUE(sink && !sink->Finish(ImageMetadata{})) << c.name;
    sink.reset();
    std::fclose(file);
    return pixels;
}

TEST(ParallelPng, DecodesWithStockLibpngToTheExactPixels) {
    const ShapeCase cases[] = {
        {"one row", 35, 1, 3},
        {"a partial last strip", 2000, 300, 3},
        {"two filtered rows make 32 KiB", 5461, 40, 3},
        {"four filtered rows fill a strip exactly", 21845, 9, 3},
        {"a row longer than a strip", 90000, 3, 3},
        {"alpha", 1000, 77, 4},
    };
    ScratchDirectory dir;
    for (const ShapeCase &c : cases) {
        std::vector<uint8_t> pixels = EncodePng(dir / "out.png", c);
        Decoded out = ReadPng(dir / "out.png");
        EXPECT_EQ(out.channels, c.channels) << c.name;
        EXPECT_EQ(out.pixels, pixels) << c.name;
        const size_t filtered =
            static_cast<size_t>(c.height) *
            (static_cast<size_t>(c.width) * static_cast<size_t>(c.channels) + 1);
        EXPECT_EQ(InflatedImageData(dir / "out.png", filtered).size(), filtered) << c.name;
    }
}

// The bytes of the stream do not depend on how many threads made them.
TEST(ParallelPng, GivesTheSameStreamOnAnyNumberOfThreads) {
    const size_t rowBytes = 3 * 3000, height = 200;
    std::vector<uint8_t> pixels = RepeatingPixels(rowBytes, height);
    auto stream = [&](WorkerPool &pool) {
        std::vector<uint8_t> bytes;
        ParallelIdat idat(rowBytes, 3, height, 6, pool, [&](const uint8_t *data, size_t length) {
            bytes.insert(bytes.end(), data, data + length);
            return std::optional<Failure>();
        });
        for (size_t y = 0; y < height; ++y)
            EXPECT_FALSE(idat.AddRow(pixels.data() + rowBytes * y));
        EXPECT_FALSE(idat.Finish());
        return bytes;
    };
    WorkerPool none(0), four(4);
    EXPECT_EQ(stream(none), stream(four));
}

TEST(ParallelPng, AStripThatFailsFailsTheImage) {
    const size_t rowBytes = 3 * 3000, height = 200;
    std::vector<uint8_t> pixels = VariedBytes(rowBytes * height, 23);
    WorkerPool pool(4);
    size_t written = 0;
    ParallelIdat idat(
        rowBytes, 3, height, 6, pool,
        [&](const uint8_t *, size_t length) {
            written += length;
            return std::optional<Failure>();
        },
        [](const IdatStrip &strip, int level, std::vector<uint8_t> *out, uint32_t *adler) {
            return strip.index != 2 && ParallelIdat::CompressStrip(strip, level, out, adler);
        });
    std::optional<Failure> failure;
    for (size_t y = 0; y < height && !failure; ++y)
        failure = idat.AddRow(pixels.data() + rowBytes * y);
    if (!failure)
        failure = idat.Finish();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Message(),
              "cannot write the output: a strip of the image could not be compressed");
}

} // namespace
