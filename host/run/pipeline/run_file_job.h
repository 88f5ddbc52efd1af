// One file of a run: its input opened and sniffed, its pipeline, and its
// output written aside and put in place only once complete.
#pragma once

#include "run/pipeline/file_job.h"
#include "run/module/plugin_module.h"
#include "run/run_context.h"
#include "values/file_events.h"
#include "values/host_error.h"
#include "values/settings.h"

#include <cstdint>
#include <optional>

// What became of one file.
struct FileOutcome {
    std::optional<Failure> failure;
    bool skipped = false; // its output existed and --no-clobber kept it
    uint64_t pixels = 0;  // the image's, once its header was read
};

// Filters the job's input into its output ("-": standard input or output).
// Safe when both name the same file.
FileOutcome RunFileJob(RunContext &run, const PluginModule &module, const FileJob &job,
                       const FilterSettings &settings, const FileEvents &events);
