#include "batch.h"

#include "display_name.h"
#include "filter_file.h"
#include "interrupt_cleanup.h"
#include "progress.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Whatever goes wrong with one file, exceptions included, is that file's
// failure; its output is discarded as the stack unwinds.
std::optional<Failure> FilterOneFile(const PluginModule &plugin, const FileJob &job,
                                     const FilterSettings &settings, MemoryBudget &budget,
                                     Progress &progress, Progress::File &file) {
    try {
        return FilterFile(plugin, job.input, job.output, settings, budget, progress.Rows(file));
    } catch (const std::bad_alloc &) {
        return Failure{HostError::OutOfMemory, ""};
    } catch (const std::exception &exception) {
        return Failure{HostError::CannotWrite, exception.what()};
    }
}

} // namespace

size_t RunBatch(const PluginModule &plugin, const std::vector<FileJob> &files,
                const BatchOptions &options) {
    std::atomic<size_t> next{0}, failed{0};
    std::optional<Progress> progress;
    std::vector<std::thread> workers;
    MemoryBudget budget(options.settings.maxMemory);

    auto work = [&] {
        for (size_t i; (i = next++) < files.size();) {
            Progress::File file;
            std::optional<Failure> failure =
                FilterOneFile(plugin, files[i], options.settings, budget, *progress, file);
            progress->Finished(file);
            if (failure) {
                ++failed;
                progress->Say("rq-sep: " + DisplayName(files[i].input) + ": " + failure->Message());
            }
        }
    };
    {
        // Every thread but this one runs with the ending signals blocked,
        // so that the handler runs here, where it cannot interrupt a file.
        EndingSignalsBlocked blocked;
        progress.emplace(files.size(), options.showProgress);
        const size_t wanted = std::min<size_t>(options.jobs, files.size());
        try {
            while (workers.size() < wanted)
                workers.emplace_back(work);
        } catch (const std::system_error &) {
            // fewer threads than asked for: the ones there take all files
        }
        if (workers.empty())
            work();
    }
    for (std::thread &worker : workers)
        worker.join();

    if (options.summary)
        progress->Say("rq-sep: " + std::to_string(files.size() - failed) + " of " +
                      std::to_string(files.size()) + " files filtered, " +
                      std::to_string(failed.load()) + " failed");
    return failed;
}
