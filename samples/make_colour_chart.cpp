// Draws the sample image that the README's first command filters: every
// hue across the top at full and falling brightness, a saturation sweep,
// then a grey ramp from black to white, so the sepia tone can be judged
// over the whole range of colour.
#include "formats/image_sink.h"
#include "formats/png/png_format.h"
#include "threads/worker_pool.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int Width = 768, Height = 384;

// Blue, green, red of hue h in 0..Width-1 around the colour circle.
void Hue(int h, uint8_t *bgr) {
    int sector = h * 6 / Width, ramp = (h * 6 % Width) * 255 / Width;
    const int rgb[6][3] = {{255, ramp, 0},       {255 - ramp, 255, 0}, {0, 255, ramp},
                           {0, 255 - ramp, 255}, {ramp, 0, 255},       {255, 0, 255 - ramp}};
    bgr[0] = static_cast<uint8_t>(rgb[sector][2]);
    bgr[1] = static_cast<uint8_t>(rgb[sector][1]);
    bgr[2] = static_cast<uint8_t>(rgb[sector][0]);
}

void Pixel(int x, int y, uint8_t *bgr) {
    if (y >= Height * 5 / 6) { // grey ramp
        bgr[0] = bgr[1] = bgr[2] = static_cast<uint8_t>(x * 255 / (Width - 1));
        return;
    }
    Hue(x, bgr);
    int band = Height / 3;
    for (int c = 0; c < 3; ++c) {
        if (y < band) // brightness falls toward the band's foot
            bgr[c] = static_cast<uint8_t>(bgr[c] * (2 * band - y) / (2 * band));
        else // saturation falls toward white
            bgr[c] = static_cast<uint8_t>(255 - (255 - bgr[c]) * (Height * 5 / 6 - y) /
                                                    (Height * 5 / 6 - band));
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_colour_chart OUTPUT.png\n");
        return 2;
    }
    FILE *file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    Failure failure{HostError::CannotWrite, ""};
    EncodeSettings settings;
    settings.pngCompression = 9;
    std::vector<std::string> warnings;
    WorkerPool pool(std::max(1u, std::thread::hardware_concurrency()));
    std::unique_ptr<ImageSink> sink =
        PngFormat.openSink(file, {Width, Height, 3}, {}, settings, pool, &warnings, &failure);
    std::vector<uint8_t> row(3 * Width);
    for (int y = 0; sink && y < Height; ++y) {
        for (int x = 0; x < Width; ++x)
            Pixel(x, y, &row[3 * x]);
        if (auto failed = sink->WriteRow(row.data()))
            failure = *failed, sink.reset();
    }
    if (sink)
        if (auto failed = sink->Finish({}))
            failure = *failed, sink.reset();
    bool closed = std::fclose(file) == 0;
    if (!sink || !closed) {
        std::fprintf(stderr, "make_colour_chart: %s: %s\n", argv[1], failure.Message().c_str());
        return 1;
    }
    return 0;
}
