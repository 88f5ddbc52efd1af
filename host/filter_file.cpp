// The plug-in's row routines take no context, so the state of the run on
// this thread reaches them through a thread-local. That is also what lets
// several files run at once, one per thread.
#include "filter_file.h"

#include "image_source.h"
#include "open_file.h"
#include "output_file.h"

#include "image_limits.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

// The state of one FilterImage call, living on its stack. RunPlugin makes it reachable for
// FetchRow and StoreRow, and the first failure they record ends the run.
struct Run {
    ImageSource &source;
    ImageSink &sink;
    const PluginModule &plugin;
    const RowProgress &progress;
    // FetchRow decodes into it and StoreRow writes the filtered colour back over it, which carries
    // the alpha through. It stays empty for an image of three channels.
    std::vector<uint8_t> withAlpha; // the current row with its alpha, kept aside
    int32_t nextFetch = 0, nextStore = 0;
    std::optional<Failure> failure;
    // Set by CallersRun on a foreign thread, hence atomic. The failure itself is not, so RunPlugin
    // words it later on the run's own thread.
    std::atomic<bool> calledFromElsewhere{false};

    void Fail(const std::string &what) {
        failure = Failure{HostError::PluginFailed, "plug-in " + plugin.Name() + " " + what};
    }
};

// Null except while RunPlugin is inside filterProc on this thread.
thread_local Run *activeRun;

// The runs in progress on any thread, for calls that come from none of them.
std::mutex activeRunsMutex;
// Holds pointers to Runs on other threads' stacks; RunPlugin takes its own out, under the mutex,
// before that Run goes away.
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
    // Once a run has failed, further calls are turned away without replacing the recorded reason.
    if (run.failure || run.calledFromElsewhere)
        return false;
    const int32_t width = run.source.Width(), height = run.source.Height();
    // The range is checked before the order. With 100 rows and row 5 due, row 100 is reported as
    // outside the image and row 7 as out of order; a repeated row 4 is out of order too.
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
    // Going from step 4 to step 3, bytes 0-2 and 4-6 land at 0-2 and 3-5; going back, bytes 3 and
    // 7 are skipped and keep their alpha.
    for (int32_t x = 0; x < width; ++x, from += fromStep, to += toStep)
        std::memcpy(to, from, 3);
}

int32_t RQ_SEP_CALL FetchRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t) {
    Run *run = CallersRun();
    if (!run || !Expected(*run, "fetched", row, run->nextFetch, first, last))
        return 0;
    // Counted before the read, which is enough because a failed read sets failure and Expected
    // then refuses every later row.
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
        // The plug-in's buffer has no alpha, so its colour is laid over the row that FetchRow left
        // in withAlpha.
        CopyColour(buffer, 3, run->withAlpha.data(), 4, run->source.Width());
        run->failure = run->sink.WriteRow(run->withAlpha.data());
    }
    if (run->progress.rowDone)
        run->progress.rowDone();
    return !run->failure;
}

std::optional<Failure> RunPlugin(Run &run) {
    const FilterImageInfo info = {run.source.Width(), run.source.Height()};
    // filterProc is given the addresses of these pointers, so they are locals that outlive the
    // call.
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
        // Once the run is out of the set no other thread can flag it, so the check below sees the
        // final value.
        activeRuns.erase(&run);
    }
    // Replaces a failure recorded earlier, since rows asked for from another thread make the run
    // as a whole unreliable.
    if (run.calledFromElsewhere)
        run.Fail("called the row routines from another thread");
    if (run.failure)
        return run.failure;
    // Reached only when no routine recorded a failure, so a decoding or writing error is reported
    // rather than the 0 that the plug-in may return because of it.
    if (result == 0)
        run.Fail("returned 0");
    else if (run.nextStore != info.height)
        run.Fail("stored " + std::to_string(run.nextStore) + " of " + std::to_string(info.height) +
                 " rows");
    return run.failure;
}

} // namespace

std::unique_ptr<ImageSource> OpenSource(FILE *file, uint64_t pixelCap, ImageFormat *format,
                                        Failure *failure) {
    uint8_t signature[8];
    // A file shorter than 8 bytes is still passed on with its real length; only one that yields
    // nothing is called empty or unreadable.
    size_t length = std::fread(signature, 1, sizeof signature, file);
    if (length == 0) {
        *failure = std::ferror(file) ? Failure{HostError::CannotOpen, std::strerror(errno)}
                                     : Failure{HostError::EmptyFile, ""};
        return nullptr;
    }
    std::optional<ImageFormat> detected = FormatFromSignature(signature, length);
    if (!detected) {
        *failure = Failure{HostError::UnknownFormat, ""};
        return nullptr;
    }
    *format = *detected;
    // The decoder reads from the start, signature included.
    std::rewind(file);
    return *format == ImageFormat::Png ? OpenPngSource(file, pixelCap, failure)
                                       : OpenJpegSource(file, pixelCap, failure);
}

std::optional<Failure> FilterImage(const PluginModule &plugin, ImageSource &source, FILE *output,
                                   ImageFormat format, const EncodeSettings &encode,
                                   uint64_t memoryLimit, const RowProgress &progress) {
    // A source that cannot start fails here, before a sink is opened on output.
    if (auto failed = source.Start(memoryLimit))
        return failed;
    Failure failure{HostError::CannotWrite, ""};
    const ImageShape shape = {source.Width(), source.Height(), source.Channels()};
    std::unique_ptr<ImageSink> sink =
        format == ImageFormat::Png
            ? OpenPngSink(output, shape, source.Metadata(), encode, &failure)
            : OpenJpegSink(output, shape, source.Metadata(), encode, &failure);
    if (!sink)
        return failure;

    Run run{source, *sink, plugin, progress, {}, 0, 0, std::nullopt};
    // One decoded row of 4 bytes a pixel: 400 bytes for a width of 100.
    run.withAlpha.resize(source.Channels() == 4 ? static_cast<size_t>(shape.width) * 4 : 0);
    if (auto failed = RunPlugin(run))
        return failed;
    // The source finishes first, so that an error found at the input's end is returned before the
    // sink completes the image.
    if (auto failed = source.Finish())
        return failed;
    return sink->Finish();
}

std::optional<Failure> FilterFile(const PluginModule &plugin, const std::string &input,
                                  const std::string &output, const FilterSettings &settings,
                                  MemoryBudget &budget, const RowProgress &progress) {
    OpenFile file(std::fopen(input.c_str(), "rb"));
    if (!file)
        return Failure{HostError::CannotOpen, std::strerror(errno)};
    Failure failure{HostError::CannotOpen, ""};
    ImageFormat inputFormat;
    std::unique_ptr<ImageSource> source =
        OpenSource(file.get(), settings.pixelCap, &inputFormat, &failure);
    if (!source)
        return failure;
    // A name that gives no format keeps the input's.
    const ImageFormat outputFormat = FormatFromName(output).value_or(inputFormat);
    // Dimensions the output format cannot hold are refused before any memory is reserved or any
    // output created.
    if (auto failed = CheckOutputDimensions(outputFormat, static_cast<uint32_t>(source->Width()),
                                            static_cast<uint32_t>(source->Height())))
        return failed;
    // Declared at this level so that it lasts until the function returns, through decoding and
    // Commit.
    MemoryBudget::Reservation reservation;
    if (auto failed = budget.Reserve(source->WholeImageBytes(), &reservation))
        return failed;
    if (progress.started)
        progress.started(source->Height());

    // Until Commit the output has not taken the name, so input and output may be the same file;
    // every earlier return destroys out, which drops what was written.
    OutputFile out;
    if (auto created = out.Create(output))
        return created;
    if (auto failed = FilterImage(plugin, *source, out.Stream(), outputFormat, settings.encode,
                                  budget.Total(), progress))
        return failed;
    return out.Commit();
}
