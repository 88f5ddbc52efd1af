// The PNG encoder's image data, filtered and compressed in strips on helper
// threads, must be one standard zlib stream that stock libpng and zlib
// decode to the exact pixels: a partial last strip, one row, rows that
// fill a strip exactly, a row longer than a strip, alpha. And a strip that
// fails to compress must fail the image.
#include "image_files.h"
#include "formats/image_sink.h"
#include "formats/png/parallel_idat.h"
#include "formats/png/png_format.h"
#include "run_program.h"
#include "threads/worker_pool.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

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

// Encodes pixels of the case's shape through the sink into path.
void EncodePng(const std::string &path, const ShapeCase &c, const std::vector<uint8_t> &pixels) {
    FILE *file = std::fopen(path.c_str(), "wb");
    Failure failure{HostError::CannotWrite, ""};
    std::vector<std::string> warnings;
    WorkerPool pool(4);
    std::unique_ptr<ImageSink> sink =
        PngFormat.openSink(file, {c.width, c.height, c.channels}, ImageMetadata{}, EncodeSettings{},
                           pool, &warnings, &failure);
    const size_t rowBytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.channels);
    for (int32_t y = 0; sink && y < c.height; ++y)
        EXPECT_FALSE(sink->WriteRow(pixels.data() + rowBytes * static_cast<size_t>(y))) << c.name;
    EXPECT_TRUE(sink && !sink->Finish(ImageMetadata{})) << c.name;
    sink.reset();
    std::fclose(file);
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
        const std::vector<uint8_t> pixels =
            RepeatingPixels(static_cast<size_t>(c.width) * static_cast<size_t>(c.channels),
                            static_cast<size_t>(c.height));
        EncodePng(dir / "out.png", c, pixels);
        Decoded out = ReadPng(dir / "out.png");
        EXPECT_EQ(out.channels, c.channels) << c.name;
        EXPECT_EQ(out.pixels, pixels) << c.name;
        const size_t filtered =
            static_cast<size_t>(c.height) *
            (static_cast<size_t>(c.width) * static_cast<size_t>(c.channels) + 1);
        EXPECT_EQ(InflatedImageData(dir / "out.png", filtered).size(), filtered) << c.name;
    }
}

// Every other row made for one of PNG's five filters in turn to fit best,
// below a random row: None, 0 and 2 in a pattern whose period is neither
// 3 nor 4 bytes; Sub, one colour; Up, the row above; Average, its own
// prediction of each byte after a random first pixel; Paeth, under a row
// of the same kind, columns of one byte each (which only Up predicts) and
// then one colour (which only Sub does). Each filter is chosen, and libpng
// must undo each to the same pixels.
std::vector<uint8_t> RowsForEachFilter(size_t rowBytes, size_t pixelBytes, size_t height) {
    std::vector<uint8_t> pixels = VariedBytes(rowBytes * height, 31);
    for (size_t y = 1; y < height; ++y) {
        uint8_t *row = pixels.data() + y * rowBytes;
        const uint8_t *above = row - rowBytes;
        for (size_t i = 0; i < rowBytes; ++i) {
            const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
            switch (y % 10) {
            case 0:
                row[i] = i % 5 == 0 || i % 5 == 2 ? 2 : 0;
                break;
            case 2:
                row[i] = 200;
                break;
            case 4:
                row[i] = above[i];
                break;
            case 6:
                row[i] = i < pixelBytes ? row[i] : static_cast<uint8_t>((left + above[i]) / 2);
                break;
            case 7:
            case 8: // left half: columns of the first row's bytes, right half: one colour
                row[i] = i < rowBytes / 2 ? pixels[i] : y % 10 == 7 ? 60 : 190;
                break;
            default:
                break; // random, above the next
            }
        }
    }
    return pixels;
}

TEST(ParallelPng, EveryFilterIsChosenAndUndoneToTheExactPixels) {
    for (int channels : {3, 4}) {
        const ShapeCase c{"every filter", 300, 30, channels};
        const size_t rowBytes = static_cast<size_t>(c.width * channels);
        const std::vector<uint8_t> pixels =
            RowsForEachFilter(rowBytes, static_cast<size_t>(channels), 30);
        ScratchDirectory dir;
        EncodePng(dir / "out.png", c, pixels);
        EXPECT_EQ(ReadPng(dir / "out.png").pixels, pixels) << channels << " channels";
        const std::vector<uint8_t> data = InflatedImageData(dir / "out.png", 30 * (rowBytes + 1));
        ASSERT_EQ(data.size(), 30 * (rowBytes + 1));
        for (size_t y = 10; y < 30; y += 2)
            EXPECT_EQ(data[y * (rowBytes + 1)], y % 10 / 2) << "row " << y << ", " << channels;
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

// Strips in flight are shared among the images encoded at once: an image
// alone keeps one for each thread and one more, but four images on four
// threads keep two each, not five, so that a batch's memory grows with
// its threads and not with threads times files; and strips of rows as
// large as a hostile file can claim are no more than fit in 64 MiB. The
// compressor holds every strip until the images have taken what they may.
TEST(ParallelPng, StripsInFlightAreSharedAndBounded) {
    struct Case {
        size_t images, rowBytes, height, stripsEach;
    };
    const Case cases[] = {
        {1, 3 * 1000, 3000, 5},
        {4, 3 * 1000, 3000, 2},
        {1, size_t{16} << 20, 8, 3}, // a strip a row
    };
    for (const Case &c : cases) {
        const size_t rowsPerStrip = std::max<size_t>(1, (256u << 10) / (c.rowBytes + 1));
        const std::vector<uint8_t> row = VariedBytes(c.rowBytes, 29);
        WorkerPool pool(4);
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        auto heldCompress = [&](const IdatStrip &strip, int level, std::vector<uint8_t> *out,
                                uint32_t *adler) {
            std::unique_lock<std::mutex> lock(mutex);
            released.wait(lock, [&] { return release; });
            lock.unlock();
            return ParallelIdat::CompressStrip(strip, level, out, adler);
        };
        std::atomic<size_t> rowsTaken{0}, imagesMade{0};
        std::vector<std::thread> encoders;
        for (size_t image = 0; image < c.images; ++image)
            encoders.emplace_back([&] {
                ParallelIdat idat(
                    c.rowBytes, 3, static_cast<uint32_t>(c.height), 6, pool,
                    [](const uint8_t *, size_t) { return std::optional<Failure>(); }, heldCompress);
                // every image exists before any takes a row
                for (++imagesMade; imagesMade < c.images;)
                    std::this_thread::yield();
                for (size_t y = 0; y < c.height; ++y) {
                    EXPECT_FALSE(idat.AddRow(row.data()));
                    ++rowsTaken;
                }
                EXPECT_FALSE(idat.Finish());
            });
        // An image takes rows until a strip beyond its share is submitted;
        // once all have got that far, any that could take more soon would.
        const size_t expected = c.images * ((c.stripsEach + 1) * rowsPerStrip - 1);
        for (int wait = 0; wait < 1000 && rowsTaken < expected; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(rowsTaken.load(), expected) << c.images << " images of " << c.rowBytes;
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        released.notify_all();
        for (std::thread &encoder : encoders)
            encoder.join();
        EXPECT_EQ(rowsTaken.load(), c.images * c.height);
    }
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
