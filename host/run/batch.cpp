#include "run/batch.h"

#include "values/display_name.h"
#include "run/filter_file.h"
#include "files/interrupt_cleanup.h"
#include "run/progress.h"
#include "run/run_context.h"

#include <algorithm>
#include <utility>

#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

// Whatever goes wrong with one file, exceptions included, is that file's
// failure; its output is discarded as the stack unwinds.
FileOutcome FilterOneFile(RunContext &run, const PluginModule &plugin, const FileJob &job,
                          const FilterSettings &settings, const FileEvents &events) {
    try {
        return FilterFile(run, plugin, job, settings, events);
    } catch (const std::bad_alloc &) {
        return FileOutcome{Failure{HostError::OutOfMemory, ""}};
    } catch (const std::length_error &) {
        return FileOutcome{Failure{HostError::OutOfMemory, ""}};
    } catch (const std::exception &exception) {
        return FileOutcome{Failure{HostError::Internal, exception.what()}};
    }
}

// The largest inputs start first, so that the batch does not end waiting
// on one large file that began last while the other cores idle.
std::vector<size_t> LargestFirst(const std::vector<FileJob> &files) {
    std::vector<std::pair<off_t, size_t>> sized;
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat status;
        sized.emplace_back(stat(files[i].input.c_str(), &status) == 0 ? status.st_size : 0, i);
    }
    std::stable_sort(sized.begin(), sized.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<size_t> order;
    for (const auto &[size, index] : sized)
        order.push_back(index);
    return order;
}

std::string Counted(size_t count, const char *what) { return std::to_string(count) + " " + what; }

} // namespace

BatchResult RunBatch(const PluginModule &plugin, const std::vector<FileJob> &files,
                     const BatchOptions &options, OutcomeReport *report) {
    std::atomic<size_t> next{0}, failed{0}, skipped{0};
    std::optional<Progress> progress;
    std::vector<std::thread> workers;
    // Files and the strips of their PNG outputs share the cores -j gives.
    std::optional<RunContext> run;

    const std::vector<size_t> order = LargestFirst(files);
    auto work = [&] {
        for (size_t i; (i = next++) < files.size();) {
            const FileJob &job = files[order[i]];
            const std::string shown = DisplayName(job.input == "-" ? "standard input" : job.input);
            Progress::File file;
            FileEvents events = progress->Events(file);
            events.warned = [&](const std::string &warning) {
                progress->Say("rq-sep: " + shown + ": warning: " + warning);
            };
            const auto started = std::chrono::steady_clock::now();
            FileOutcome outcome = FilterOneFile(*run, plugin, job, options.settings, events);
            progress->Finished(file);
            if (report)
                report->Add(
                    job, outcome,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count());
            if (outcome.failure) {
                ++failed;
                progress->Say("rq-sep: " + shown + ": " + outcome.failure->Message());
            } else if (outcome.skipped) {
                ++skipped;
                progress->Say("rq-sep: " + DisplayName(job.output) + " exists; skipped");
            }
        }
    };
    {
        // Every thread but this one runs with the ending signals blocked,
        // so that the handler runs here, where it cannot interrupt a file.
        EndingSignalsBlocked blocked;
        run.emplace(options.settings.maxMemory, options.jobs);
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

    const size_t filtered = files.size() - failed - skipped;
    if (options.summary)
        progress->Say("rq-sep: " + std::to_string(filtered) + " of " +
                      Counted(files.size(), "files") + " filtered, " + Counted(failed, "failed") +
                      (skipped ? ", " + Counted(skipped, "skipped") : ""));
    return BatchResult{failed, skipped};
}
