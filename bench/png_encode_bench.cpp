// PNG encoding of a 24 Mpix photo-like image (smooth gradients under
// noise): libpng's own single-threaded encoder at its defaults, against
// rq-sep's encoder on one helper thread and on every core. Each reports
// megapixels a second and the bytes it wrote.
#include "image_sink.h"
#include "parallel_idat.h"
#include "worker_pool.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

const int32_t Width = 6000, Height = 4000;
const size_t RowBytes = 3 * static_cast<size_t>(Width);

// Both benchmarks call this before their timed loops, so making the photo is never part of a
// result.
const std::vector<uint8_t> &Photo() {
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> image(RowBytes * Height);
        unsigned seed = 7;
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x) {
                const double base = 128 + 60 * std::sin(x / 97.0) + 40 * std::cos(y / 53.0);
                for (int c = 0; c < 3; ++c) {
                    // One generator runs through all channels of all pixels, so the order of the
                    // loops decides the bytes; swapping them would change the image and the
                    // compressed sizes.
                    seed = seed * 1664525u + 1013904223u;
                    const double noise = static_cast<int>(seed >> 27) - 16;
                    // Stays between 6.4 (green at base 28, noise -16) and 243 (red at base 228,
                    // noise 15), so the clamp below acts only if the amplitudes are raised.
                    const double value = (c == 2 ? 255 - base : base * (1 - 0.2 * c)) + noise;
                    image[RowBytes * static_cast<size_t>(y) + 3 * static_cast<size_t>(x) +
                          static_cast<size_t>(c)] =
                        static_cast<uint8_t>(std::fmax(0, std::fmin(255, value)));
                }
            }
        return image;
    }();
    return pixels;
}

void Report(benchmark::State &state, long bytes) {
    state.counters["Mpix/s"] = benchmark::Counter(Width * static_cast<double>(Height) / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
    // A plain value rather than a rate: the size of one encoded image in millions of bytes.
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Times a complete PNG, headers and file writes included, whereas Strips counts image data and
// writes it nowhere.
void Libpng(benchmark::State &state) {
    const std::vector<uint8_t> &photo = Photo();
    long bytes = 0;
    for (auto _ : state) {
        // A new file for each iteration, so the position read at the end is the size of one image.
        FILE *out = std::tmpfile();
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, out);
        png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < Height; ++y)
            png_write_row(png, photo.data() + RowBytes * static_cast<size_t>(y));
        // Flushes the remaining compressed data and writes the end chunk, so it must come before
        // the size is taken.
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        bytes = std::ftell(out);
        std::fclose(out);
    }
    Report(state, bytes);
}

// The image data alone, through rq-sep's strips on a pool of threads.
void Strips(benchmark::State &state) {
    const std::vector<uint8_t> &photo = Photo();
    // Made outside the loop, so that starting the threads isn't timed.
    WorkerPool pool(static_cast<size_t>(state.range(0)));
    long bytes = 0;
    for (auto _ : state) {
        // Reset each time, or the size reported would grow with the number of iterations.
        bytes = 0;
        // The callback only adds up lengths and drops the data; the empty optional tells the
        // encoder that nothing failed.
        ParallelIdat idat(RowBytes, 3, Height, 6, pool, [&](const uint8_t *, size_t length) {
            bytes += static_cast<long>(length);
            return std::optional<Failure>();
        });
        for (int32_t y = 0; y < Height; ++y)
            idat.AddRow(photo.data() + RowBytes * static_cast<size_t>(y));
        // Inside the loop, so that the work still outstanding after the last row is timed and its
        // bytes are counted.
        idat.Finish();
    }
    Report(state, bytes);
}

} // namespace

int main(int argc, char **argv) {
    // hardware_concurrency may return 0 when the count is unknown; the benchmark then runs with
    // one thread.
    const long cores = std::max(1u, std::thread::hardware_concurrency());
    benchmark::RegisterBenchmark("PNG/libpng", Libpng)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Real time is needed here because the pool's threads do work that the main thread's CPU time
    // would not show.
    benchmark::RegisterBenchmark("PNG/strips", Strips)
        ->Arg(1)
        ->Arg(cores)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
