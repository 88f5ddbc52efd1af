// Draws the sample image that the README's first command filters: every
// hue across the top at full and falling brightness, a saturation sweep,
// then a grey ramp from black to white, so the sepia tone can be judged
// over the whole range of colour.
#include "sample_png.h"

namespace {

// Blue, green, red of hue h in 0..width-1 around the colour circle.
void Hue(int h, int width, uint8_t *bgr) {
    int sector = h * 6 / width, ramp = (h * 6 % width) * 255 / width;
    const int rgb[6][3] = {{255, ramp, 0},       {255 - ramp, 255, 0}, {0, 255, ramp},
                           {0, 255 - ramp, 255}, {ramp, 0, 255},       {255, 0, 255 - ramp}};
    bgr[0] = static_cast<uint8_t>(rgb[sector][2]);
    bgr[1] = static_cast<uint8_t>(rgb[sector][1]);
    bgr[2] = static_cast<uint8_t>(rgb[sector][0]);
}

void Pixel(int x, int y, int width, int height, uint8_t *bgr) {
    if (y >= height * 5 / 6) { // grey ramp
        bgr[0] = bgr[1] = bgr[2] = static_cast<uint8_t>(x * 255 / (width - 1));
        return;
    }
    Hue(x, width, bgr);
    int band = height / 3;
    for (int c = 0; c < 3; ++c) {
        if (y < band) // brightness falls toward the band's foot
            bgr[c] = static_cast<uint8_t>(bgr[c] * (2 * band - y) / (2 * band));
        else // saturation falls toward white
            bgr[c] = static_cast<uint8_t>(255 - (255 - bgr[c]) * (height * 5 / 6 - y) /
                                                    (height * 5 / 6 - band));
    }
}

} // namespace

int main(int argc, char **argv) {
    int width = 768, height = 384;
    if (!SampleSize(argc, argv, "make_colour_chart OUTPUT.png [WIDTH HEIGHT]", &width, &height))
        return 2;
    return WriteSamplePng("make_colour_chart", argv[1], width, height, [&](int y, uint8_t *bgr) {
        for (int x = 0; x < width; ++x)
            Pixel(x, y, width, height, bgr + 3 * x);
    });
}
