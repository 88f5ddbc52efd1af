/*
 * Runs the module's filter routine against a host that lives in memory, and checks the pixels it
 * leaves as well as the calls it makes. A test builds a MemoryHost, may put its own onFetch or
 * onStore hook in place, calls Run, then reads the host's pixels and recorded calls. Expected
 * colours come from a table of worked cases or from ClosedFormSepia. A run gives 1 when it went
 * through, even with no rows to visit, and 0 when it had no buffer.
 */
#include "loaded_module.h"
#include "memory_host.h"
#include "sepia_closed_form.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <climits>
#include <deque>
#include <thread>
#include <cstring>

namespace {

FilterProcFn Filter() { return TheModule().filterProc; }

// Pixels are packed with no padding between rows, so i counts on across them: in an image 4096
// wide, i = 4096 is the first pixel of row 1.
Bgr PixelAt(const MemoryHost &host, size_t i) {
    return {host.pixels[3 * i], host.pixels[3 * i + 1], host.pixels[3 * i + 2]};
}

struct PixelCase {
    Bgr in, out;
    const char *why;
};

// (blue, green, red) in and out
const PixelCase PixelCases[] = {
    {{255, 255, 255}, {128, 205, 255}, "white"},
    {{128, 128, 128}, {64, 103, 128}, "mid grey"},
    {{0, 0, 0}, {0, 0, 0}, "black stays black"},
    {{1, 1, 1}, {0, 1, 1}, "near black"},
    {{254, 254, 254}, {127, 204, 254}, "near white"},
    {{0, 0, 255}, {1, 155, 255}, "pure red"},
    {{0, 255, 0}, {1, 155, 255}, "pure green"},
    {{255, 0, 0}, {1, 155, 255}, "pure blue"},
    {{255, 0, 255}, {1, 155, 255}, "magenta"},
    {{50, 100, 200}, {25, 131, 200}, "only the largest and smallest channel matter"},
    {{200, 100, 50}, {25, 131, 200}, "the same colour with red and blue swapped"},
};

// The cases lie side by side in a single row, so x indexes the table and the image alike.
TEST(FilterRun, RecoloursGreysPureHuesAndMixedColours) {
    std::vector<unsigned char> image;
    for (const PixelCase &c : PixelCases)
        image.insert(image.end(), c.in.begin(), c.in.end());
    const int32_t width = static_cast<int32_t>(std::size(PixelCases));
    MemoryHost host(width, 1, image);

    ASSERT_EQ(host.Run(Filter()), 1);
    for (int32_t x = 0; x < width; ++x)
        EXPECT_EQ(PixelAt(host, x), PixelCases[x].out) << PixelCases[x].why;
}

TEST(FilterRun, CallsFetchThenStoreForEachRowWithOneBuffer) {
    for (int32_t width : {1, 3, 35}) {
        MemoryHost host(width, 3, std::vector<unsigned char>(3 * width * 3, 77));
        ASSERT_EQ(host.Run(Filter()), 1);

        // Three rows make six calls, a fetch and a store in turn. i / 2 is the row: calls 4 and 5
        // belong to row 2.
        ASSERT_EQ(host.calls.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            const RowCall &call = host.calls[i];
            EXPECT_EQ(call.kind, i % 2 == 0 ? RowCall::Fetch : RowCall::Store) << "call " << i;
            EXPECT_EQ(call.row, static_cast<int32_t>(i / 2));
            EXPECT_EQ(call.firstColumn, 0);
            EXPECT_EQ(call.lastColumn, width - 1);
            EXPECT_EQ(call.hostArgument, -1);
            EXPECT_EQ(call.buffer, host.calls[0].buffer) << "the buffer moved during the run";
        }
    }
}

// The buffer has 3 * width + 100 bytes. At width 35, bytes 0 to 104 hold the row and bytes 105 to
// 204 are the slack.
TEST(FilterRun, StartsFromAZeroFilledBufferAndNeverTouchesTheSlack) {
    const int32_t width = 35;
    const size_t rowBytes = 3 * width;
    MemoryHost host(width, 4, std::vector<unsigned char>(rowBytes * 4, 200));
    bool first = true;
    host.onFetch = [&](const RowCall &call) {
        // Looked at before the first copy below, while the buffer is still as the module made it.
        if (first) {
            for (size_t i = 0; i < rowBytes + 100; ++i)
                ASSERT_EQ(call.buffer[i], 0) << "byte " << i << " of a fresh buffer";
            first = false;
        }
        std::memcpy(call.buffer, host.Row(call.row), rowBytes);
        // Filled again at each fetch, so a stray write shows at the store of the very row that
        // caused it.
        std::memset(call.buffer + rowBytes, 0xA5, 100);
    };
    host.onStore = [&](const RowCall &call) {
        for (size_t i = rowBytes; i < rowBytes + 100; ++i)
            ASSERT_EQ(call.buffer[i], 0xA5) << "byte " << i << " past the row";
    };
    ASSERT_EQ(host.Run(Filter()), 1);
}

// A fetch that writes nothing leaves the previous row's result in the
// buffer, which the next row then maps once more.
TEST(FilterRun, KeepsTheBufferBetweenRows) {
    const Bgr start = {30, 90, 240};
    MemoryHost host(1, 4, std::vector<unsigned char>(3 * 4));
    host.onFetch = [&](const RowCall &call) {
        if (call.row == 1)
            std::memcpy(call.buffer, start.data(), 3);
    };
    ASSERT_EQ(host.Run(Filter()), 1);

    EXPECT_EQ(PixelAt(host, 0), (Bgr{0, 0, 0})) << "the first row comes from the zeroed buffer";
    Bgr expected = start;
    // Row 1 brings in the one colour, and the fetches after it write nothing. Row 2 is therefore
    // start mapped twice, and row 3 start mapped three times.
    for (int y = 1; y < 4; ++y) {
        expected = ClosedFormSepia(expected);
        EXPECT_EQ(PixelAt(host, y), expected) << "row " << y;
    }
}

TEST(FilterRun, HeightOfZeroOrLessCallsNoRoutine) {
    for (int32_t height : {0, -1, INT_MIN}) {
        MemoryHost host(4, height);
        EXPECT_EQ(host.Run(Filter()), 1) << "height " << height;
        EXPECT_TRUE(host.calls.empty()) << "height " << height;
    }
}

TEST(FilterRun, WidthOfZeroOrLessStillVisitsEveryRow) {
    // -33 is the lowest width that still has a buffer: 3 * -33 + 100 is 1 byte, while -34 would
    // give -2.
    for (int32_t width : {0, -1, -33}) {
        MemoryHost host(width, 2);
        // Empty hooks, so that no row is copied by a length worked out from a width of zero or
        // less.
        host.onFetch = host.onStore = [](const RowCall &) {};
        EXPECT_EQ(host.Run(Filter()), 1) << "width " << width;
        ASSERT_EQ(host.calls.size(), 4u) << "width " << width;
        for (const RowCall &call : host.calls)
            EXPECT_EQ(call.lastColumn, width - 1);
    }
}

// Widths whose buffer size 3 * width + 100 is negative or beyond 32 bits
// have no buffer; the run fails before calling the host.
TEST(FilterRun, RejectsWidthsWhoseBufferSizeDoesNotFit) {
    // 715827850 is the first width too large: it needs 2147483650 bytes, 3 more than INT_MAX.
    // 1431655733 needs 4294967299, which cut to 32 bits would be a harmless-looking 3, so the size
    // has to be worked out in something wider or checked beforehand.
    for (int32_t width : {INT_MAX, 715827850, 1431655733, -34, -1000, INT_MIN}) {
        MemoryHost host(width, 5);
        EXPECT_EQ(host.Run(Filter()), 0) << "width " << width;
        EXPECT_TRUE(host.calls.empty()) << "width " << width;
    }
}

TEST(FilterRun, ReturnsZeroWhenNoBufferCanBeHad) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator cannot run under an address-space cap";
#else
    // The largest width whose size fits asks for 2 GiB, which a 32-bit
    // process cannot have; natively, address space is capped to the same end.
    const int32_t width = (INT_MAX - 100) / 3;
#endif
#ifdef _WIN32
    MemoryHost host(width, 5);
    EXPECT_EQ(host.Run(Filter()), 0);
    EXPECT_TRUE(host.calls.empty());
#elif !defined(__SANITIZE_ADDRESS__)
    // Looked up before the fork, so that the child does not go through TheModule under the cap.
    const FilterProcFn filter = Filter();
    // The cap is set in a child process, which leaves the address space of the other tests as it
    // was.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // 256 MiB in all, against the 2147483647 bytes this width asks for.
        rlimit cap = {256u << 20, 256u << 20};
        setrlimit(RLIMIT_AS, &cap);
        MemoryHost host(width, 5);
        int32_t result = host.Run(filter);
        // The exit status carries the verdict back to the parent. _exit runs no exit handlers and
        // flushes no stdio buffers, both of which the child inherited from the test program.
        _exit(result == 0 && host.calls.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run did not fail cleanly without a buffer";
#endif
}

TEST(FilterRun, MapsEveryColourToItsClosedForm) {
    // 4096 * 4096 is 2 to the 24th, so each 24-bit colour gets one pixel, at the index that is its
    // number.
    const int32_t side = 4096;
    std::vector<unsigned char> image(3u * side * side);
    for (unsigned i = 0; i < 1u << 24; ++i)
        std::memcpy(&image[3 * i], ColourNumber(i).data(), 3);
    MemoryHost host(side, side, std::move(image));
    // A fetch and a store for each row, so recording the calls need not reallocate during the run.
    host.calls.reserve(2 * side);

    ASSERT_EQ(host.Run(Filter()), 1);
    int failures = 0;
    for (unsigned i = 0; i < 1u << 24; ++i) {
        Bgr expected = ClosedFormSepia(ColourNumber(i));
        // The count goes up on a mismatch only, and goes on past the five that are reported, so
        // that the final check tells how many colours are wrong.
        if (PixelAt(host, i) != expected && ++failures <= 5)
            ADD_FAILURE() << "colour " << std::hex << i;
    }
    EXPECT_EQ(failures, 0);
}

TEST(FilterRun, RunsOnSeveralThreadsAtOnce) {
    const int threads = 8;
    const int32_t width = 257, height = 64;
    std::deque<MemoryHost> hosts; // a host's row routines hold on to its address
    for (int t = 0; t < threads; ++t) {
        std::vector<unsigned char> image(3u * width * height);
        // The images start at bytes 0, 31, up to 217, so they differ from thread to thread, and
        // runs that shared a buffer would leave wrong colours.
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<unsigned char>(i * 7 + t * 31);
        hosts.emplace_back(width, height, std::move(image));
    }
    // Copied before the run, which overwrites the hosts' pixels with the result.
    std::vector<std::vector<unsigned char>> originals;
    for (const MemoryHost &host : hosts)
        originals.push_back(host.pixels);

    // Sized beforehand: each thread writes an element of its own and nothing is reallocated under
    // them.
    std::vector<int32_t> results(threads);
    const FilterProcFn filter = Filter();
    std::vector<std::thread> running;
    // t is captured by value, since the loop goes on changing it while the threads run.
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] { results[t] = hosts[t].Run(filter); });
    for (std::thread &thread : running)
        thread.join();

    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(results[t], 1);
        EXPECT_EQ(hosts[t].calls.size(), 2u * height) << "thread " << t;
        for (size_t i = 0; i < originals[t].size() / 3; ++i) {
            Bgr in = {originals[t][3 * i], originals[t][3 * i + 1], originals[t][3 * i + 2]};
            ASSERT_EQ(PixelAt(hosts[t], i), ClosedFormSepia(in))
                << "thread " << t << " pixel " << i;
        }
    }
}

} // namespace
