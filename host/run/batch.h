// Many files through one plug-in, several at a time. A file that fails is
// named with its reason and the others go on.
#pragma once

#include "run/outcome_report.h"
#include "run/plugin_module.h"
#include "values/settings.h"

#include "run/file_job.h"

#include <vector>

struct BatchResult {
    size_t failed = 0, skipped = 0;
};

// Each file's outcome goes to report too, when there is one.
BatchResult RunBatch(const PluginModule &plugin, const std::vector<FileJob> &files,
                     const BatchOptions &options, OutcomeReport *report = nullptr);
