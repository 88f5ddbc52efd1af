#include "run/batch/batch.h"

#include "values/caught_failure.h"
#include "values/display_name.h"
#include "run/pipeline/run_file_job.h"
#include "files/interrupt_cleanup.h"
#include "run/batch/progress.h"
#include "run/run_context.h"
#include "run/batch/stage_overlap.h"
#include "run/usable_machine.h"

#include <algorithm>
#include <cstdio>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

// Whatever goes wrong with one file, exceptions included, is that file's
// failure; its output is discarded as the stack unwinds.
FileOutcome FilterOneFile(RunContext &run, const PluginModule &plugin, const FileJob &job,
                          const FilterSettings &settings, const FileEvents &events) {
    try {
        return RunFileJob(run, plugin, job, settings, events);
    } catch (...) {
        return FileOutcome{FailureOfCaughtException()};
    }
}

// When not even a message can be made: the name as it is if it is plain
// ASCII, and nothing allocated.
void SayOutOfMemory(const FileJob &job) {
    bool plain = true;
    for (const char c : job.input)
        plain = plain && c >= 0x20 && c < 0x7F;
    std::fprintf(stderr, "rq-sep: %s: out of memory\n", plain ? job.input.c_str() : "a file");
}

std::string Counted(size_t count, const char *what) { return std::to_string(count) + " " + what; }

} // namespace

BatchResult RunBatch(const PluginModule &plugin, JobSource &jobs, const BatchOptions &options,
                     OutcomeReport *report) {
    std::atomic<size_t> failed{0}, skipped{0};
    std::optional<Progress> progress;
    std::vector<std::thread> workers;
    // Files and the strips of their PNG outputs share the cores -j gives.
    std::optional<RunContext> run;

    std::mutex taking;
    size_t taken = 0;
    bool counted = jobs.Total().has_value();
    auto take = [&]() -> std::optional<FileJob> {
        std::lock_guard<std::mutex> lock(taking);
        std::optional<FileJob> job = jobs.Next();
        taken += job.has_value();
        // a list's end is known only once it has been read
        if (!counted && jobs.Total()) {
            progress->Counted(*jobs.Total());
            counted = true;
        }
        return job;
    };
    // Its messages take memory too, which may run out.
    auto FilterAndSay = [&](const FileJob &job) {
        const std::string shown = DisplayName(job.input == "-" ? "standard input" : job.input);
        Progress::File file;
        FileEvents events = progress->Events(file);
        events.warned = [&](const std::string &warning) {
            progress->Say("rq-sep: " + shown + ": warning: " + warning);
        };
        if (options.verbose)
            events.noted = [&](const std::string &note) {
                progress->Say("rq-sep: " + shown + ": " + note);
            };
        const auto started = std::chrono::steady_clock::now();
        FileOutcome outcome = FilterOneFile(*run, plugin, job, options.settings, events);
        progress->Finished(file, job, !outcome.failure && !outcome.skipped);
        if (report)
            report->Add(
                job, outcome,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (outcome.failure)
            progress->Say("rq-sep: " + shown + ": " + outcome.failure->Message());
        else if (outcome.skipped)
            progress->Say("rq-sep: " + DisplayName(job.output) + " exists; skipped");
        return outcome;
    };
    auto work = [&] {
        while (std::optional<FileJob> next = take()) {
            const FileJob &job = *next;
            FileOutcome outcome;
            try {
                outcome = FilterAndSay(job);
            } catch (...) {
                outcome = FileOutcome{FailureOfCaughtException()};
                SayOutOfMemory(job);
            }
            if (outcome.failure)
                ++failed;
            else if (outcome.skipped)
                ++skipped;
        }
    };
    {
        // Every thread but this one runs with the ending signals blocked,
        // so that the handler runs here, where it cannot interrupt a file.
        EndingSignalsBlocked blocked;
        run.emplace(options.settings.maxMemory, options.jobs);
        // a list still being read is taken to have work for every worker
        const size_t files = jobs.Total().value_or(options.jobs);
        const StageOverlap overlap = StageOverlapFor(UsableCores(), files, options.jobs);
        run->overlapStages = overlap.stages;
        run->overlapFromPixels = overlap.fromPixels;
        progress.emplace(jobs.Total(), options.showProgress, options.verbose);
        const size_t wanted = std::min<size_t>(options.jobs, files);
        try {
            while (workers.size() < wanted)
                workers.emplace_back(work);
        } catch (const std::system_error &) {
            // fewer threads than asked for: the ones there take all files
        }
    }
    // With no thread to spare the files are toned here, where a signal may
    // cut into one; the handler's cleanup allows for that, and a list that
    // is never ended must not leave the run deaf to Ctrl-C.
    if (workers.empty())
        work();
    for (std::thread &worker : workers)
        worker.join();

    progress.reset(); // the bar goes before the summary, so none is left below it
    const size_t filtered = taken - failed - skipped;
    if (options.summary)
        std::fprintf(stderr, "rq-sep: %zu of %s filtered, %s%s\n", filtered,
                     Counted(taken, "files").c_str(), Counted(failed, "failed").c_str(),
                     skipped ? (", " + Counted(skipped, "skipped")).c_str() : "");
    return BatchResult{failed, skipped};
}
