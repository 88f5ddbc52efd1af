/*
 * Computes a repeatable RGB test image from two slow waves plus pseudo-random noise, and encodes
 * such pixels through any format's sink into a byte vector. The encoder goes through a temporary
 * file: open the sink, write the rows in order, finish, destroy the sink, then read the file back.
 * A sink that can't be opened or a short read gives an empty vector, so callers must check for
 * that.
 */
#include "photo_like.h"

#include "formats/image_sink.h"
#include "threads/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

std::vector<uint8_t> PhotoLikePixels(int32_t width, int32_t height) {
    const size_t rowBytes = 3 * static_cast<size_t>(width);
    std::vector<uint8_t> image(rowBytes * static_cast<size_t>(height));
    unsigned seed = 7;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Ranges from 28 to 228, as the waves add at most 60 and 40 either way.
            const double base = 128 + 60 * std::sin(x / 97.0) + 40 * std::cos(y / 53.0);
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                // The top five bits give 0 to 31, so noise runs from -16 to 15. Without the cast
                // to int the subtraction would wrap as unsigned.
                const double noise = static_cast<int>(seed >> 27) - 16;
                // Red is base, green 0.8 of it, blue its complement: base 228 gives 228, 182.4 and
                // 27 before noise.
                const double value = (c == 2 ? 255 - base : base * (1 - 0.2 * c)) + noise;
                image[rowBytes * static_cast<size_t>(y) + 3 * static_cast<size_t>(x) +
                      static_cast<size_t>(c)] =
                    static_cast<uint8_t>(std::fmax(0, std::fmin(255, value)));
            }
        }
    return image;
}

std::vector<uint8_t> PhotoLikeFile(const ImageFormat &format, const std::vector<uint8_t> &pixels,
                                   int32_t width, int32_t height, const ImageMetadata &metadata,
                                   const EncodeSettings &settings) {
    const size_t rowBytes = 3 * static_cast<size_t>(width);
    // a file rather than a stream in memory: some formats go back to fill in sizes
    FILE *file = std::tmpfile();
    Failure failure{HostError::CannotWrite, ""};
    std::vector<std::string> warnings;
    WorkerPool pool(0);
    std::unique_ptr<ImageSink> sink =
        format.openSink(file, {width, height, 3}, metadata, settings, pool, &warnings, &failure);
    std::vector<uint8_t> bgr(rowBytes);
    for (int32_t y = 0; sink && y < height; ++y) {
        const uint8_t *rgb = pixels.data() + rowBytes * static_cast<size_t>(y);
        // The sink is given blue first, so red and blue trade places.
        for (size_t i = 0; i < rowBytes; i += 3)
            bgr[i] = rgb[i + 2], bgr[i + 1] = rgb[i + 1], bgr[i + 2] = rgb[i];
        sink->WriteRow(bgr.data());
    }
    if (sink)
        sink->Finish(metadata);
    // Destroyed before the file is measured and closed, since it was opened on that file.
    sink.reset();
    std::fseek(file, 0, SEEK_END);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(0L, std::ftell(file))));
    std::rewind(file);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        bytes.clear();
    std::fclose(file);
    return bytes;
}
