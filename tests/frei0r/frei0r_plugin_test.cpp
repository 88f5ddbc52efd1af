// The frei0r plug-in through its entry points, as ffmpeg, GStreamer and MLT
// call them: every colour against the closed form, odd sizes, strength,
// the bands on several threads, and what happens when the module is
// missing, broken or misbehaves.
#include "frei0r_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sched.h>
#include <sstream>
#include <thread>

namespace {

// Sixteen pixels' worth, so that a write running a few pixels past the frame still lands in memory
// the test owns.
constexpr size_t GuardBytes = 64;
constexpr uint8_t Guard = 0xA5;

// A frei0r host with the built module, initialised.
class Plugin : public testing::Test {
protected:
    // Each test has a fixture of its own, hence a freshly loaded copy of the plug-in with no state
    // from another test.
    Plugin() : host_(BuiltModule()) { EXPECT_EQ(host_.init(), 1); }
    // The body runs before host_ is destroyed, so deinit is called while the library is still
    // loaded.
    ~Plugin() override { host_.deinit(); }

    // The frame through a new instance at strength (a frei0r double), into
    // a separate output with guard bytes past its end, which must be left.
    std::vector<uint8_t> Run(const std::vector<uint8_t> &frame, unsigned width, unsigned height,
                             double strength = 1.0) {
        f0r_instance_t instance = host_.construct(width, height);
        // An ASSERT would return without a value, which a function returning a frame cannot do.
        // The empty frame returned instead fails the caller's comparison by its size.
        EXPECT_NE(instance, nullptr);
        if (!instance)
            return {};
        host_.setParam(instance, &strength, 0);
        std::vector<uint8_t> out(frame.size() + GuardBytes, Guard);
        host_.update(instance, 0.0, Pixels(frame), Pixels(out));
        host_.destruct(instance);
        for (size_t i = frame.size(); i < out.size(); ++i)
            EXPECT_EQ(out[i], Guard) << "written past the frame, byte " << i - frame.size();
        // The guard bytes are cut off again, so that the result compares with a frame of the same
        // size.
        out.resize(frame.size());
        return out;
    }

    static const uint32_t *Pixels(const std::vector<uint8_t> &frame) {
        // frei0r passes a pixel as one uint32_t, but the bytes stay in memory as red, green, blue,
        // alpha; only the pointer's type changes.
        return reinterpret_cast<const uint32_t *>(frame.data());
    }
    static uint32_t *Pixels(std::vector<uint8_t> &frame) {
        return reinterpret_cast<uint32_t *>(frame.data());
    }

    Frei0rHost host_;
};

// The first pixel that differs, said as a host's user would look for it.
testing::AssertionResult SameFrames(const std::vector<uint8_t> &got,
                                    const std::vector<uint8_t> &want, unsigned width) {
    // Sizes come first, so that the loop cannot run past the end of want.
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " bytes, not " << want.size();
    // In a frame 4 wide, byte 22 is in pixel 5, which is said as pixel (1, 1), channel 2.
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return testing::AssertionFailure()
                   << "pixel (" << (i / 4) % width << ", " << (i / 4) / width << ") channel "
                   << i % 4 << " is " << int{got[i]} << ", not " << int{want[i]};
    return testing::AssertionSuccess();
}

TEST_F(Plugin, SaysItIsAnRgbaFilterWithOneStrength) {
    f0r_plugin_info_t info{};
    host_.pluginInfo(&info);
    EXPECT_STREQ(info.name, "RQ_SEP");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.num_params, 1);
    f0r_param_info_t param{};
    host_.paramInfo(&param, 0);
    EXPECT_STREQ(param.name, "strength");
    EXPECT_EQ(param.type, F0R_PARAM_DOUBLE);

    f0r_instance_t instance = host_.construct(8, 8);
    ASSERT_NE(instance, nullptr);
    // Starts at 0, so a getParam that wrote nothing would not pass for the default of 1.
    double strength = 0;
    host_.getParam(instance, &strength, 0);
    EXPECT_EQ(strength, 1.0) << "full strength by default";
    host_.destruct(instance);
}

TEST_F(Plugin, TonesEveryColourAsTheClosedFormSaysAndKeepsAlpha) {
    // 4096 * 4096 pixels hold each 24-bit colour once.
    const std::vector<uint8_t> cube = ColourFrame(4096, 4096);
    EXPECT_TRUE(SameFrames(Run(cube, 4096, 4096), Toned(cube), 4096));
}

TEST_F(Plugin, TonesAFrameInPlace) {
    // hosts may hand the same frame as input and output: each row must
    // then be toned once, by one band
    std::vector<uint8_t> frame = ColourFrame(1920, 1080, 0x123456);
    // Worked out before the update, which overwrites the frame it is made from.
    const std::vector<uint8_t> want = Toned(frame);
    f0r_instance_t instance = host_.construct(1920, 1080);
    ASSERT_NE(instance, nullptr);
    host_.update(instance, 0.0, Pixels(frame), Pixels(frame));
    host_.destruct(instance);
    EXPECT_TRUE(SameFrames(frame, want, 1920));
}

TEST_F(Plugin, TonesOddSizesWhole) {
    const struct {
        // Single rows, single columns and sizes with odd sides: a frame may have fewer rows than
        // there are threads, or a number of rows that does not divide evenly among them.
        unsigned width, height;
    } sizes[] = {{1, 1}, {1, 4097}, {4097, 1}, {3, 2}, {35, 39}, {641, 479}, {2, 3000}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const std::vector<uint8_t> frame = ColourFrame(size.width, size.height, 0xABCDEF);
        EXPECT_TRUE(SameFrames(Run(frame, size.width, size.height), Toned(frame), size.width));
    }
}

TEST_F(Plugin, InstancesOfDifferentSizesStandSideBySide) {
    // a host that changes frame size makes a new instance, often before it
    // drops the old one
    const std::vector<uint8_t> wide = ColourFrame(4097, 1, 7), tall = ColourFrame(1, 4097, 99);
    std::vector<uint8_t> wideOut(wide.size()), tallOut(tall.size());
    f0r_instance_t first = host_.construct(4097, 1), second = host_.construct(1, 4097);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The two instances take turns for three frames, so that a size or buffer kept for the plug-in
    // as a whole, not for the instance, would show in one of the outputs.
    for (int frame = 0; frame < 3; ++frame) {
        host_.update(first, frame, Pixels(wide), Pixels(wideOut));
        host_.update(second, frame, Pixels(tall), Pixels(tallOut));
    }
    host_.destruct(first);
    EXPECT_TRUE(SameFrames(wideOut, Toned(wide), 4097));
    EXPECT_TRUE(SameFrames(tallOut, Toned(tall), 1));
    // The first instance is gone by now; the second has to go on working without it.
    host_.update(second, 4, Pixels(tall), Pixels(tallOut));
    EXPECT_TRUE(SameFrames(tallOut, Toned(tall), 1));
    host_.destruct(second);
}

TEST_F(Plugin, InstancesRunFromThreadsOfTheirOwn) {
    // frei0r lets each instance be called from its own thread at once
    const std::vector<uint8_t> frame = ColourFrame(800, 600, 0x654321);
    const std::vector<uint8_t> want = Toned(frame);
    std::vector<std::vector<uint8_t>> outs(4);
    std::vector<std::thread> threads;
    // Each thread writes its own element of outs, which is not resized while they run. Run
    // constructs an instance per call, so the threads share the loaded plug-in but no instance.
    for (auto &out : outs)
        threads.emplace_back([&] { out = Run(frame, 800, 600); });
    for (auto &thread : threads)
        thread.join();
    for (const auto &out : outs)
        EXPECT_TRUE(SameFrames(out, want, 800));
}

TEST_F(Plugin, StrengthIsTheNearestWholePercentOfTheBlend) {
    const struct {
        // The strength is held to 0 to 1 and rounded to a whole percent, halves going up: 0.125 is
        // 12.5 and becomes 13, 0.374 is 37.4 and becomes 37, 0.0049 is 0.49 and becomes 0.
        double strength;
        int percent;
        const char *why;
    } cases[] = {
        {1.0, 100, "the toning as it is"},
        {0.0, 0, "the frame as it was"},
        {0.37, 37, "as rq-sep --strength 37"},
        {0.5, 50, ""},
        {0.125, 13, "a half, exact in binary, goes up"},
        {0.374, 37, "below the half"},
        {0.3751, 38, "past the half"},
        {0.009, 1, "the smallest step, reached"},
        {0.0049, 0, "not reached"},
        {-0.5, 0, "below the range: none"},
        {7.0, 100, "above the range: all"},
    };
    const std::vector<uint8_t> frame = ColourFrame(4096, 64, 0x00FF00);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.strength) + ": " + c.why);
        EXPECT_TRUE(SameFrames(Run(frame, 4096, 64, c.strength), Toned(frame, c.percent), 4096));
        // Run has already destroyed its instance, so reading back takes a new one. No frame goes
        // through it, and a small size will do.
        f0r_instance_t instance = host_.construct(8, 8);
        ASSERT_NE(instance, nullptr);
        // readBack starts at -1, which no strength in effect can be, so a getParam that wrote
        // nothing is caught.
        double strength = c.strength, readBack = -1;
        host_.setParam(instance, &strength, 0);
        host_.getParam(instance, &readBack, 0);
        // What comes back is the rounded strength, not the one that was set: 0.125 reads as 0.13.
        EXPECT_EQ(readBack, c.percent / 100.0) << "the strength in effect is what is read back";
        host_.destruct(instance);
    }
}

TEST_F(Plugin, NotANumberLeavesTheStrengthAsItWas) {
    f0r_instance_t instance = host_.construct(8, 8);
    ASSERT_NE(instance, nullptr);
    // 0.25 is neither the default of 1 nor an end of the range, so a NaN that reset the strength
    // or was clamped to 0 or 1 would show.
    double strength = 0.25, readBack = 0;
    host_.setParam(instance, &strength, 0);
    strength = std::nan("");
    host_.setParam(instance, &strength, 0);
    host_.getParam(instance, &readBack, 0);
    EXPECT_EQ(readBack, 0.25);
    host_.destruct(instance);
}

TEST_F(Plugin, RefusesSizesTheModuleCannotTone) {
    // The module's row buffer takes 3 * width + 100 bytes. This width, 715827849, comes to exactly
    // INT32_MAX; one pixel more no longer fits.
    const unsigned widest = (INT32_MAX - 100) / 3;
    const struct {
        unsigned width, height;
        bool made;
    } cases[] = {
        {widest, 1, true},    {widest + 1, 1, false}, {UINT_MAX, 1, false}, {1, INT32_MAX, true},
        {1, 1u << 31, false}, {0, 8, false},          {8, 0, false},
    };
    // Instances are made and dropped without an update, so the huge sizes need no frame to go with
    // them.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        f0r_instance_t instance = host_.construct(c.width, c.height);
        EXPECT_EQ(instance != nullptr, c.made);
        if (instance)
            host_.destruct(instance);
    }
}

TEST(Frei0rBands, RunAtOnceOnTheCoresThereAre) {
    // The cores this process may run on, which can be fewer than the machine has.
    cpu_set_t cores;
    ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
    // Captured from before the host is made until after it is gone, so that what the module writes
    // at any point in between is caught.
    testing::internal::CaptureStderr();
    {
        Frei0rHost host(MisbehavingModule("counts_runs_at_once"));
        ASSERT_EQ(host.init(), 1);
        // Zeros will do, since the test looks at when the runs took place and not at the colours.
        std::vector<uint32_t> frame(64 * 256);
        f0r_instance_t instance = host.construct(64, 256);
        ASSERT_NE(instance, nullptr);
        host.update(instance, 0.0, frame.data(), frame.data());
        host.destruct(instance);
        host.deinit();
    }
    const std::string told = testing::internal::GetCapturedStderr();
    // each band's run tells when it ran; the most that overlap ran at once
    std::vector<std::pair<long long, int>> edges;
    std::istringstream lines(told);
    for (std::string line; std::getline(lines, line);) {
        long long start = 0, end = 0;
        // Other lines on stderr do not match the pattern and are passed over.
        if (std::sscanf(line.c_str(), "ran from %lld to %lld", &start, &end) == 2) {
            // A start counts one run more, an end one fewer; the highest running total is the most
            // that overlapped.
            edges.emplace_back(start, 1);
            edges.emplace_back(end, -1);
        }
    }
    // Pairs sort by time and then by the second value, so at equal times an end comes before a
    // start. Runs from 10 to 30 and from 30 to 50 thus count as one at a time, not two.
    std::sort(edges.begin(), edges.end());
    int running = 0, atMost = 0;
    for (const auto &edge : edges)
        atMost = std::max(atMost, running += edge.second);
    // On 8 cores 8 runs must overlap, on 100 cores 64, where the number of bands stops.
    EXPECT_EQ(atMost, std::min(CPU_COUNT(&cores), 64)) << "one band a thread, all at once\n"
                                                       << told;
}

TEST(Frei0rModule, MissingOrBrokenFailsInitWithOneLineSayingWhere) {
    const std::string notALibrary = testing::TempDir() + "frei0r-not-a-library.so";
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // host copies it.
    std::ofstream(notALibrary) << "not a library\n";
    const struct {
        std::string module, said;
    } cases[] = {
        {"", "cannot open shared object file"},
        {notALibrary, "RQ_SEP.so"},
        {MisbehavingModule("no_routines"), "lacks"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.module.empty() ? "no module" : c.module);
        // Only the module differs from case to case. The plug-in itself loads each time, and the
        // failure has to come from init.
        Frei0rHost host(c.module);
        testing::internal::CaptureStderr();
        EXPECT_EQ(host.init(), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        // The first newline must also be the last character, which makes it a single line. Empty
        // output would pass here, since npos equals 0 - 1, but the searches below need text to be
        // found.
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        // The line has to name both places a module is looked for: beside the plug-in and where it
        // is installed.
        EXPECT_NE(said.find(host.folder() + "/RQ_SEP.so"), std::string::npos) << said;
        EXPECT_NE(said.find(RQ_SEP_INSTALLED_MODULE), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // A construct after a failed init must give null rather than an instance without a module.
        EXPECT_EQ(host.construct(8, 8), nullptr) << "hosts that ignore f0r_init's result";
        // deinit is called after the failed init too, and has to cope with having no module.
        host.deinit();
    }
}

TEST(Frei0rModule, AModuleThatBreaksTheRowContractLeavesTheFrameUntoned) {
    const char *misbehaviours[] = {
        "skips_a_row",       "calls_from_another_thread", "returns_zero",
        "wrong_last_column", "fetches_past_the_height",   "stores_before_fetching"};
    for (const char *name : misbehaviours) {
        SCOPED_TRACE(name);
        Frei0rHost host(MisbehavingModule(name));
        // These modules load and have their routines, so init succeeds; the misbehaviour comes out
        // when a frame is run.
        ASSERT_EQ(host.init(), 1);
        const std::vector<uint8_t> frame = ColourFrame(640, 480, 0x102030);
        // Starts as zeros, so the comparison below holds only if the plug-in really copied the
        // untoned frame into the output.
        std::vector<uint8_t> out(frame.size());
        f0r_instance_t instance = host.construct(640, 480);
        ASSERT_NE(instance, nullptr);
        testing::internal::CaptureStderr();
        // Three frames through one instance, to tell a message given once from one given for each
        // frame.
        for (int i = 0; i < 3; ++i)
            host.update(instance, i, reinterpret_cast<const uint32_t *>(frame.data()),
                        reinterpret_cast<uint32_t *>(out.data()));
        const std::string said = testing::internal::GetCapturedStderr();
        host.destruct(instance);
        host.deinit();
        // The whole frame must come back untoned, including the rows that were toned before the
        // module broke the contract.
        EXPECT_TRUE(SameFrames(out, frame, 640));
        EXPECT_NE(said.find("rq_sep: the RQ_SEP module "), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once, not a frame: " << said;
    }
}

} // namespace
