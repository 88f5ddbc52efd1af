#include "hsv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

using Triple = std::array<int32_t, 3>;

struct Case {
    Triple in, out;
    const char *why;
};

Triple ToHsv(Triple rgb) {
    Triple hsv;
    RgbToHsv(rgb[0], rgb[1], rgb[2], &hsv[0], &hsv[1], &hsv[2]);
    return hsv;
}

Triple ToRgb(Triple hsv) {
    Triple rgb;
    HsvToRgb(hsv[0], hsv[1], hsv[2], &rgb[0], &rgb[1], &rgb[2]);
    return rgb;
}

// (red, green, blue) -> (hue, saturation, value)
const Case RgbToHsvCases[] = {
    {{200, 100, 50}, {14, 191, 200}, "code 1"},
    {{100, 200, 50}, {71, 191, 200}, "code 3: negative product truncates up"},
    {{101, 200, 50}, {71, 191, 200}, "code 3: -14.28 truncates to -14, not -15"},
    {{50, 100, 200}, {156, 191, 200}, "code 6"},
    {{200, 50, 100}, {241, 191, 200}, "code 5"},
    {{100, 50, 200}, {184, 191, 200}, "code 4"},
    {{50, 200, 100}, {99, 191, 200}, "code 2"},
    {{255, 0, 0}, {0, 255, 255}, "pure red"},
    {{255, 255, 0}, {43, 255, 255}, "yellow: red = green ties onto the edge"},
    {{0, 255, 0}, {85, 255, 255}, "pure green"},
    {{0, 255, 255}, {128, 255, 255}, "cyan: green = blue ties onto the edge"},
    {{0, 0, 255}, {170, 255, 255}, "pure blue"},
    {{255, 0, 255}, {213, 255, 255}, "magenta: red = blue ties onto the edge"},
    {{128, 128, 128}, {0, 0, 128}, "grey"},
    {{0, 0, 0}, {0, 0, 0}, "black"},
    {{1, 0, 0}, {0, 255, 1}, "near-black keeps full saturation"},
    {{200, 100, 100}, {0, 127, 200}, "red with the others equal"},
    {{100, 200, 100}, {85, 127, 200}, "green with the others equal"},
    {{100, 100, 200}, {170, 127, 200}, "blue with the others equal"},
    // A falling sector's 42 steps: one unit below its top edge, where 43
    // in place of 42 would cross onto the edge before it.
    {{199, 200, 0}, {44, 255, 200}, "code 3: 85 + 42 * -199 / 200 = 85 - 41"},
    {{0, 199, 200}, {129, 255, 200}, "code 6: 170 + 42 * -199 / 200 = 170 - 41"},
    {{200, 0, 199}, {214, 255, 200}, "code 5: 255 + 42 * -199 / 200 = 255 - 41"},
};

// (hue, saturation, value) -> (red, green, blue)
const Case HsvToRgbCases[] = {
    {{26, 127, 255}, {255, 205, 128}, "sepia of white"},
    {{26, 254, 255}, {255, 155, 1}, "sepia of a saturated colour"},
    {{0, 0, 77}, {77, 77, 77}, "no saturation: hue ignored"},
    {{43, 255, 255}, {255, 255, 0}, "yellow edge"},
    {{100, 200, 150}, {32, 150, 74}, "green to cyan"},
    {{200, 255, 100}, {70, 0, 100}, "blue to magenta"},
    {{60, 100, 200}, {169, 200, 121}, "yellow to green"},
    {{150, 100, 200}, {121, 159, 200}, "cyan to blue"},
    {{230, 100, 200}, {200, 121, 169}, "magenta to red"},
    {{255, 255, 255}, {255, 0, 0}, "hue 255 is red again"},
    {{26, 127, 1}, {1, 1, 0}, "chroma rounds up to 1"},
    {{26, 127, 0}, {0, 0, 0}, "black"},
    {{-5, 255, 255}, {255, -28, 0}, "no range test: a hue below 0 ramps the first sector below 0"},
    {{300, 255, 255},
     {255, 0, -272},
     "no range test: a hue above 255 ramps the last sector below 0"},
    // The rising ramps round up (+42 over 43): with the smallest chroma, one
    // step into a sector already lifts the rising channel by one.
    {{1, 1, 200}, {200, 200, 199}, "first rising ramp: (1 + 42) / 43 = 1"},
    {{86, 1, 200}, {199, 200, 200}, "second rising ramp: (1 + 42) / 43 = 1"},
    {{171, 1, 200}, {200, 199, 200}, "third rising ramp: (1 + 42) / 43 = 1"},
    // The falling ramps round up too (+41 over 42), one step before their top.
    {{84, 1, 200}, {200, 200, 199}, "first falling ramp: (1 + 41) / 42 = 1"},
    {{169, 1, 200}, {199, 200, 200}, "second falling ramp: (1 + 41) / 42 = 1"},
    {{254, 1, 200}, {200, 199, 200}, "third falling ramp: (1 + 41) / 42 = 1"},
};

TEST(RgbToHsv, PutsEachCaseInItsSectorAndTiesOnTheEdges) {
    for (const Case &c : RgbToHsvCases)
        EXPECT_EQ(ToHsv(c.in), c.out) << c.why;
}

TEST(HsvToRgb, RoundsChromaAndEveryRampUp) {
    for (const Case &c : HsvToRgbCases)
        EXPECT_EQ(ToRgb(c.in), c.out) << c.why;
}

// Over the whole cube: value is the largest channel, saturation follows
// from the smallest, and the hue lies in 0..255. The hue's rounding inside
// a sector is not checked here; the tables above pin it.
TEST(RgbToHsv, EveryColourStaysInRange) {
    int failures = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                Triple hsv = ToHsv({r, g, b});
                int v = std::max({r, g, b}), n = std::min({r, g, b});
                int s = v == 0 ? 0 : 255 * (v - n) / v;
                bool ok = hsv[2] == v && hsv[1] == s && hsv[0] >= 0 && hsv[0] <= 255;
                if (!ok && ++failures <= 5)
                    ADD_FAILURE() << "rgb " << r << "," << g << "," << b;
            }
    EXPECT_EQ(failures, 0);
}

TEST(HsvToRgb, EveryInputGivesChannelsWithinValue) {
    int failures = 0;
    for (int h = 0; h < 256; ++h)
        for (int s = 0; s < 256; ++s)
            for (int v = 0; v < 256; ++v) {
                Triple rgb = ToRgb({h, s, v});
                bool ok =
                    std::all_of(rgb.begin(), rgb.end(), [v](int c) { return c >= 0 && c <= v; }) &&
                    std::max({rgb[0], rgb[1], rgb[2]}) == v;
                if (!ok && ++failures <= 5)
                    ADD_FAILURE() << "hsv " << h << "," << s << "," << v;
            }
    EXPECT_EQ(failures, 0);
}

} // namespace
