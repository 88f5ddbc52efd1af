// Many files through one plug-in, several at a time. A file that fails is
// named with its reason and the others go on.
#pragma once

#include "run/batch/outcome_report.h"
#include "run/module/plugin_module.h"
#include "values/settings.h"

#include "run/batch/job_source.h"

struct BatchResult {
    size_t failed = 0, skipped = 0;
};

// The files are taken from jobs as workers come free for them. Each
// file's outcome goes to report too, when there is one.
BatchResult RunBatch(const PluginModule &plugin, JobSource &jobs, const BatchOptions &options,
                     OutcomeReport *report = nullptr);
