// Throughput of a filter run through a host that copies each row of its
// image into the module's buffer and the result back into the image,
// against memcpy of the same bytes in the same process. FilterProc is the
// module as hosts load it; FilterRun/<level> forces each instruction set
// level on the same rows. Every run starts from the same varied colours.
#include "filter_run.h"
#include "level_name.h"
#include "module_loader.h"
#include "program_directory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The image holds 6000 x 4000 pixels of three bytes, so a row is 18,000 bytes and the whole
// 72,000,000. RowBytes is a size_t, which keeps every product of it with a row number out of
// 32-bit arithmetic.
const int32_t Width = 6000, Height = 4000;
const size_t RowBytes = 3 * static_cast<size_t>(Width);
const double Megapixels = Width * static_cast<double>(Height) / 1e6;

// original is not written after construction; image is what the callbacks read and overwrite.
// Restore copies one over the other, and that same copy is what the memcpy benchmark measures.
struct Images {
    std::vector<unsigned char> original, image;
    Images() : original(RowBytes * Height), image(RowBytes * Height) {
        unsigned seed = 12345;
        for (unsigned char &byte : original) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods. The fixed seed gives the same colours in every process.
            byte = static_cast<unsigned char>(seed >> 24);
        }
    }
    void Restore() { std::memcpy(image.data(), original.data(), image.size()); }
};

Images &TheImages() {
    // Built on the first call. The row callbacks have no argument to carry an image, so they reach
    // it through this function.
    static Images images;
    return images;
}

// Copies a full row whatever column range is asked for, so it suits only callers that want the
// whole width and whose buffer holds at least RowBytes.
int32_t RQ_SEP_CALL FetchRow(int32_t row, int32_t, int32_t, unsigned char *buffer, int32_t) {
    std::memcpy(buffer, TheImages().image.data() + RowBytes * row, RowBytes);
    return 1;
}

// Writes over the row that FetchRow reads, so a second run without Restore would filter pixels
// already filtered.
int32_t RQ_SEP_CALL StoreRow(int32_t row, int32_t, int32_t, unsigned char *buffer, int32_t) {
    std::memcpy(TheImages().image.data() + RowBytes * row, buffer, RowBytes);
    return 1;
}

const FilterImageInfo Image = {Width, Height};
// The filter takes the address of each function pointer, so the callbacks need variables that
// outlive every run.
const FilterRowProc StoreCell = StoreRow, FetchCell = FetchRow;

void CountPixels(benchmark::State &state) {
    // The library multiplies this value by the iterations and divides by the time: 10 iterations
    // in 0.5 s show 24 x 10 / 0.5 = 480.
    state.counters["Mpix/s"] =
        benchmark::Counter(Megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

void Memcpy(benchmark::State &state) {
    Images &images = TheImages();
    for (auto _ : state) {
        images.Restore();
        // Makes the compiler treat the copied bytes as read, so that it can't drop a copy whose
        // result nothing uses.
        benchmark::ClobberMemory();
    }
    CountPixels(state);
}

template <typename Run> void FilterImage(benchmark::State &state, Run run) {
    for (auto _ : state) {
        // The filter works in place and needs fresh pixels each time. The clock stops for the
        // restore, or every result would include the cost of a memcpy.
        state.PauseTiming();
        TheImages().Restore();
        state.ResumeTiming();
        if (run() != 1)
            state.SkipWithError("the run failed");
    }
    CountPixels(state);
}

void FilterProcOfModule(benchmark::State &state, FilterProcFn filterProc) {
    FilterImage(state, [filterProc] { return filterProc(0, &Image, &StoreCell, &FetchCell); });
}

void FilterRunAtLevel(benchmark::State &state, SepiaLevel level) {
    FilterImage(state,
                [level] { return FilterRun(&Image, &StoreCell, &FetchCell, SepiaRowAt(level)); });
}

std::string RunName(int level) {
    return std::string("FilterRun/") + LevelName(static_cast<SepiaLevel>(level));
}

// Keeps each benchmark's time, the median when it is repeated, so that the
// ratios can follow the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // With repetitions the median is reported after the single runs and overwrites their
            // entry; without them the single run stands. Runs that failed leave no entry.
            if ((run.run_type == Run::RT_Iteration || median) && !run.error_occurred)
                seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }

    // Throughput of name over throughput of base.
    void PrintRatio(const std::string &name, const std::string &base) const {
        // The times are divided the other way round because throughput is the inverse of time: 10
        // ms for the base and 20 ms for name print 0.50. If either is absent, as when a
        // command-line filter left it out, nothing is printed.
        auto of = seconds_.find(name), against = seconds_.find(base);
        if (of != seconds_.end() && against != seconds_.end())
            std::printf("%-24s / %-18s %6.2f\n", name.c_str(), base.c_str(),
                        against->second / of->second);
    }

private:
    // Keyed by the registered name without the suffixes the library adds, such as the one for real
    // time. The values are in each benchmark's own unit, milliseconds here, so ratios hold only
    // while all of them share one.
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char **argv) {
    LoadedModule module;
    char error[512];
    if (OpenFilterModule(ModulePath().c_str(), &module, error, sizeof error) != ModuleLoaded) {
        std::fprintf(stderr, "%s\n", error);
        return 1;
    }
    // Fills the images now, so that the first benchmark's time doesn't include it.
    TheImages();

    benchmark::RegisterBenchmark("memcpy", Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("FilterProc", FilterProcOfModule, module.filterProc)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (int level = SepiaLevelPerPixel; level <= SepiaWidestLevel(); ++level)
        benchmark::RegisterBenchmark(RunName(level).c_str(), FilterRunAtLevel,
                                     static_cast<SepiaLevel>(level))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();

    // Removes the flags the library knows from argv; whatever remains is reported as unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nThroughput ratios (%d x %d pixels, one thread):\n", Width, Height);
    reporter.PrintRatio("FilterProc", "memcpy");
    for (int level = SepiaLevelPerPixel; level <= SepiaWidestLevel(); ++level)
        reporter.PrintRatio(RunName(level), "memcpy");
    // Starts one level later than the loop above, since PerPixel against itself would just print
    // 1.
    for (int level = SepiaLevelSse2; level <= SepiaWidestLevel(); ++level)
        reporter.PrintRatio(RunName(level), "FilterRun/PerPixel");
    return 0;
}
