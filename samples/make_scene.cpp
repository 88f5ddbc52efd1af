// Draws a photo-like scene, so that the tone can be seen on something like
// what people tone: a dusk sky graded from deep blue to orange around a low
// sun, two ranges of hills, a lake that mirrors them with ripples, and a dark
// shore. Drawn to any size, the same scene each time.
#include "sample_png.h"

#include <algorithm>
#include <cmath>

namespace {

struct Colour {
    double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

const double Horizon = 0.64; // of the height, where the lake begins

double FarRidge(double u) { return 0.47 + 0.05 * std::sin(7 * u + 1) + 0.02 * std::sin(19 * u); }
double NearRidge(double u) {
    return 0.56 + 0.04 * std::sin(4 * u + 2.5) + 0.012 * std::sin(31 * u + 0.3);
}
double Shore(double u) { return 0.9 + 0.03 * std::sin(5 * u + 0.7) + 0.01 * std::sin(23 * u); }

// Above the horizon, at u across and v down, both of the height, so the
// scene keeps its shapes at any width.
Colour Land(double u, double v, double aspect) {
    if (v >= NearRidge(u))
        return Mix({38, 62, 40}, {22, 40, 28}, (v - NearRidge(u)) / 0.1);
    if (v >= FarRidge(u))
        return Mix({104, 92, 128}, {80, 74, 110}, (v - FarRidge(u)) / 0.12);
    Colour sky = Mix({28, 52, 120}, {250, 168, 92}, std::pow(v / Horizon, 1.6));
    double du = (u - 0.7) * aspect, dv = v - 0.44, distance = std::sqrt(du * du + dv * dv);
    if (distance < 0.045)
        return {255, 238, 196};
    return Mix(sky, {255, 214, 150}, 0.8 * std::exp(-distance / 0.09));
}

Colour Scene(double u, double v, double aspect) {
    if (v >= Shore(u))
        return Mix({58, 48, 34}, {30, 26, 20}, (v - Shore(u)) / 0.1);
    if (v < Horizon)
        return Land(u, v, aspect);
    double ripple = 0.006 * std::sin(260 * v) * (v - Horizon) / (1 - Horizon);
    Colour mirrored = Land(std::clamp(u + ripple, 0.0, 1.0), 2 * Horizon - v, aspect);
    return Mix(mirrored, {20, 40, 70}, 0.25 + 0.5 * (v - Horizon) / (1 - Horizon));
}

uint8_t Channel(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

int main(int argc, char **argv) {
    int width = 480, height = 320;
    if (!SampleSize(argc, argv, "make_scene OUTPUT.png [WIDTH HEIGHT]", &width, &height))
        return 2;
    const double aspect = static_cast<double>(width) / height;
    return WriteSamplePng("make_scene", argv[1], width, height, [&](int y, uint8_t *bgr) {
        for (int x = 0; x < width; ++x) {
            Colour colour =
                Scene(x / static_cast<double>(width), y / static_cast<double>(height), aspect);
            bgr[3 * x] = Channel(colour.b);
            bgr[3 * x + 1] = Channel(colour.g);
            bgr[3 * x + 2] = Channel(colour.r);
        }
    });
}
