// The plug-in's row routines take no context, so the state of the run on
// this thread reaches them through a thread-local. That is also what lets
// several files run at once, one per thread.
#include "run/filter_file.h"

#include "formats/image_source.h"
#include "files/open_file.h"
#include "files/output_file.h"

#include "formats/codecs.h"
#include "formats/image_limits.h"
#include "run/overlapped_codecs.h"
#include "files/sniffed_input.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <unistd.h>

namespace {

struct Run {
    ImageSource &source;
    ImageSink &sink;
    const PluginModule &plugin;
    const FileEvents &events;
    std::vector<uint8_t> withAlpha; // the current row with its alpha, kept aside
    int32_t nextFetch = 0, nextStore = 0;
    std::optional<Failure> failure;
    std::atomic<bool> calledFromElsewhere{false};

    void Fail(const std::string &what) {
        failure = Failure{HostError::PluginFailed, "plug-in " + plugin.Name() + " " + what};
    }
};

thread_local Run *activeRun;

// The runs in progress on any thread, for calls that come from none of them.
std::mutex activeRunsMutex;
std::set<Run *> activeRuns;

// The run a row routine was called for. A call from a thread that is not
// running FilterProc cannot be told apart, so it fails every run there is.
Run *CallersRun() {
    if (activeRun)
        return activeRun;
    std::lock_guard<std::mutex> lock(activeRunsMutex);
    for (Run *run : activeRuns)
        run->calledFromElsewhere = true;
    return nullptr;
}

// A plug-in other than ours might ask for rows past the image, out of order
// or of the wrong width; the host checks rather than trusts, before any row
// is read or written.
bool Expected(Run &run, const char *verb, int32_t row, int32_t next, int32_t first, int32_t last) {
    if (run.failure || run.calledFromElsewhere)
        return false;
    const int32_t width = run.source.Width(), height = run.source.Height();
    if (row < 0 || row >= height)
        run.Fail(std::string(verb) + " row " + std::to_string(row) + " of an image of " +
                 std::to_string(height) + " rows");
    else if (row != next)
        run.Fail(std::string(verb) + " row " + std::to_string(row) + " out of order, before row " +
                 std::to_string(next));
    else if (first != 0 || last != width - 1)
        run.Fail(std::string(verb) + " columns " + std::to_string(first) + " to " +
                 std::to_string(last) + " of a row of " + std::to_string(width) + " pixels");
    else
        return true;
    return false;
}

// The colour of width pixels from one layout to the other: 3 bytes a pixel
// in the plug-in's row, 4 in a row with alpha, whose alpha stays untouched.
void CopyColour(const uint8_t *from, size_t fromStep, uint8_t *to, size_t toStep, int32_t width) {
    for (int32_t x = 0; x < width; ++x, from += fromStep, to += toStep)
        std::memcpy(to, from, 3);
}

int32_t RQ_SEP_CALL FetchRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t) {
    Run *run = CallersRun();
    if (!run || !Expected(*run, "fetched", row, run->nextFetch, first, last))
        return 0;
    ++run->nextFetch;
    if (run->source.Channels() == 3) {
        run->failure = run->source.ReadRow(buffer);
        return !run->failure;
    }
    run->failure = run->source.ReadRow(run->withAlpha.data());
    CopyColour(run->withAlpha.data(), 4, buffer, 3, run->source.Width());
    return !run->failure;
}

int32_t RQ_SEP_CALL StoreRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t) {
    Run *run = CallersRun();
    if (!run || !Expected(*run, "stored", row, run->nextStore, first, last))
        return 0;
    ++run->nextStore;
    if (run->source.Channels() == 3) {
        run->failure = run->sink.WriteRow(buffer);
    } else {
        CopyColour(buffer, 3, run->withAlpha.data(), 4, run->source.Width());
        run->failure = run->sink.WriteRow(run->withAlpha.data());
    }
    if (run->events.rowDone)
        run->events.rowDone();
    return !run->failure;
}

std::optional<Failure> RunPlugin(Run &run) {
    const FilterImageInfo info = {run.source.Width(), run.source.Height()};
    const FilterRowProc storeCell = StoreRow, fetchCell = FetchRow;
    {
        std::lock_guard<std::mutex> lock(activeRunsMutex);
        activeRuns.insert(&run);
    }
    activeRun = &run;
    int32_t result = run.plugin.filterProc(0, &info, &storeCell, &fetchCell);
    activeRun = nullptr;
    {
        std::lock_guard<std::mutex> lock(activeRunsMutex);
        activeRuns.erase(&run);
    }
    if (run.calledFromElsewhere)
        run.Fail("called the row routines from another thread");
    if (run.failure)
        return run.failure;
    if (result == 0)
        run.Fail("returned 0");
    else if (run.nextStore != info.height)
        run.Fail("stored " + std::to_string(run.nextStore) + " of " + std::to_string(info.height) +
                 " rows");
    return run.failure;
}

} // namespace

std::optional<Failure> FilterRows(const PluginModule &plugin, ImageSource &source, ImageSink &sink,
                                  const FileEvents &events) {
    Run run{source, sink, plugin, events, {}, 0, 0, std::nullopt};
    run.withAlpha.resize(source.Channels() == 4 ? static_cast<size_t>(source.Width()) * 4 : 0);
    return RunPlugin(run);
}

std::unique_ptr<ImageSource> OpenSource(OpenFile &file, uint64_t pixelCap, ImageFormat *format,
                                        Failure *failure) {
    if (auto failed = SniffFormat(file, format)) {
        *failure = *failed;
        return nullptr;
    }
    return OpenSourceOf(*format, file.get(), pixelCap, failure);
}

std::optional<Failure> FilterImage(const PluginModule &plugin, ImageSource &source, FILE *output,
                                   ImageFormat format, const EncodeSettings &encode,
                                   uint64_t memoryLimit, const FileEvents &events,
                                   bool overlapped) {
    std::unique_ptr<ImageSource> ahead = overlapped ? ReadAhead(source) : nullptr;
    ImageSource &reading = ahead ? *ahead : source;
    if (auto failed = reading.Start(memoryLimit))
        return failed;
    Failure failure{HostError::CannotWrite, ""};
    const ImageShape shape = {reading.Width(), reading.Height(), reading.Channels()};
    std::vector<std::string> warnings;
    std::unique_ptr<ImageSink> sink =
        OpenSinkOf(format, output, shape, reading.Metadata(), encode, &warnings, &failure);
    if (!sink)
        return failure;
    if (events.warned)
        for (const std::string &warning : warnings)
            events.warned(warning);
    const size_t rowBytes = static_cast<size_t>(shape.width) * static_cast<size_t>(shape.channels);
    std::unique_ptr<ImageSink> behind =
        overlapped ? WriteBehind(*sink, rowBytes, shape.height) : nullptr;
    ImageSink &writing = behind ? *behind : *sink;

    if (auto failed = FilterRows(plugin, reading, writing, events))
        return failed;
    if (auto failed = reading.Finish())
        return failed;
    return writing.Finish(reading.Metadata());
}

namespace {

OpenFile OpenInput(const std::string &input) {
    if (input != "-")
        return OpenFile(std::fopen(input.c_str(), "rb"));
    // a descriptor of its own, so that closing the input leaves stdin be
    const int fd = dup(STDIN_FILENO);
    FILE *stream = fd < 0 ? nullptr : fdopen(fd, "rb");
    if (!stream && fd >= 0)
        close(fd);
    return OpenFile(stream);
}

// What the stages of a streamed file hold at once, a row or a few each
// (the decoder's, the queues', the plug-in's, the encoder's, the PNG
// strips in flight): about a dozen rows, counted as 16 of 4 bytes a
// pixel. Only rows of a million pixels and more make that worth counting
// in the budget, and a file claiming rows of hundreds of millions must not
// get past it.
uint64_t StreamedRowsBytes(const ImageShape &shape) {
    constexpr uint64_t RowsHeld = 16, Uncounted = uint64_t{64} << 20;
    const uint64_t bytes = RowsHeld * 4 * static_cast<uint64_t>(shape.width);
    return bytes > Uncounted ? bytes : 0;
}

} // namespace

FileOutcome FilterFile(const PluginModule &plugin, const FileJob &job,
                       const FilterSettings &settings, MemoryBudget &budget,
                       const FileEvents &events) {
    const bool toStandardOutput = job.output == "-";
    if (settings.noClobber && !toStandardOutput && access(job.output.c_str(), F_OK) == 0)
        return FileOutcome{std::nullopt, true};
    StreamBuffer inputBuffer;
    OpenFile file = OpenInput(job.input);
    if (!file)
        return FileOutcome{Failure{HostError::CannotOpen, std::strerror(errno)}};
    inputBuffer.GiveTo(file.get());
    Failure failure{HostError::CannotOpen, ""};
    ImageFormat inputFormat;
    std::unique_ptr<ImageSource> source =
        OpenSource(file, settings.pixelCap, &inputFormat, &failure);
    if (!source)
        return FileOutcome{failure};
    const ImageFormat outputFormat = job.format.value_or(inputFormat);
    const uint64_t pixels =
        static_cast<uint64_t>(source->Width()) * static_cast<uint64_t>(source->Height());
    if (auto failed = CheckOutputDimensions(outputFormat, static_cast<uint32_t>(source->Width()),
                                            static_cast<uint32_t>(source->Height())))
        return FileOutcome{failed, false, pixels};
    const ImageShape shape = {source->Width(), source->Height(), source->Channels()};
    MemoryBudget::Reservation reservation;
    if (auto failed =
            budget.Reserve(source->WholeImageBytes() + SinkWholeImageBytes(outputFormat, shape) +
                               StreamedRowsBytes(shape),
                           &reservation))
        return FileOutcome{failed, false, pixels};
    if (events.started)
        events.started(source->Height());

    if (toStandardOutput) {
        std::optional<Failure> failed = FilterImage(plugin, *source, stdout, outputFormat,
                                                    settings.encode, budget.Total(), events);
        if (!failed && std::fflush(stdout) != 0)
            failed = Failure{HostError::CannotWrite, std::strerror(errno)};
        return FileOutcome{failed, false, pixels};
    }
    OutputFile out;
    if (auto created = out.Create(job.output))
        return FileOutcome{created, false, pixels};
    if (auto failed = FilterImage(plugin, *source, out.Stream(), outputFormat, settings.encode,
                                  budget.Total(), events))
        return FileOutcome{failed, false, pixels};
    bool existed = false;
    std::optional<Failure> committed = out.Commit(!settings.noClobber, &existed);
    return FileOutcome{committed, existed, pixels};
}
