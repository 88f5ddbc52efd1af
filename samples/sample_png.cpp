/*
 * Writes a generated image to a PNG file and reads the samples' size arguments. WriteSamplePng
 * asks the callback for one row at a time and passes it to the encoder, reusing a single row
 * buffer.
 */
#include "sample_png.h"

#include "formats/image_sink.h"
#include "formats/png/png_format.h"
#include "threads/worker_pool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

int WriteSamplePng(const char *program, const char *path, int width, int height,
                   const SampleRow &row) {
    FILE *file = std::fopen(path, "wb");
    if (!file) {
        std::perror(path);
        return 1;
    }
    // The preset error is what gets reported when only fclose fails.
    Failure failure{HostError::CannotWrite, ""};
    EncodeSettings settings;
    settings.pngCompression = 9;
    std::vector<std::string> warnings;
    WorkerPool pool(std::max(1u, std::thread::hardware_concurrency()));
    std::unique_ptr<ImageSink> sink =
        PngFormat.openSink(file, {width, height, 3}, {}, settings, pool, &warnings, &failure);
    std::vector<uint8_t> pixels(3 * static_cast<size_t>(width));
    // A null sink marks failure: it ends the loop, skips Finish and selects the error exit below.
    for (int y = 0; sink && y < height; ++y) {
        row(y, pixels.data());
        if (auto failed = sink->WriteRow(pixels.data()))
            failure = *failed, sink.reset();
    }
    if (sink)
        if (auto failed = sink->Finish({}))
            failure = *failed, sink.reset();
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    bool closed = std::fclose(file) == 0;
    if (!sink || !closed) {
        std::fprintf(stderr, "%s: %s: %s\n", program, path, failure.Message().c_str());
        return 1;
    }
    return 0;
}

bool SampleSize(int argc, char **argv, const char *usage, int *width, int *height) {
    // Without sizes, the caller's preset width and height stand.
    if (argc == 2)
        return true;
    if (argc == 4) {
        char *end_width = nullptr, *end_height = nullptr;
        long w = std::strtol(argv[2], &end_width, 10), h = std::strtol(argv[3], &end_height, 10);
        // Empty text and trailing characters, as in "12px", are refused. The range is tested on
        // the long, before narrowing to int.
        if (*argv[2] && !*end_width && *argv[3] && !*end_height && w >= 16 && w <= 8192 &&
            h >= 16 && h <= 8192) {
            *width = static_cast<int>(w), *height = static_cast<int>(h);
            return true;
        }
    }
    std::fprintf(stderr, "usage: %s\n", usage);
    return false;
}
