// Many files through one plug-in, several at a time. A file that fails is
// named with its reason and the others go on.
#pragma once

#include "filter_file.h"
#include "plugin_module.h"

#include <string>
#include <vector>

struct FileJob {
    std::string input, output;
};

struct BatchOptions {
    FilterSettings settings;
    unsigned jobs;     // files at once, at least 1
    bool showProgress; // a bar on the terminal
    bool summary;      // a closing line of counts
};

// Returns the number of files that failed.
size_t RunBatch(const PluginModule &plugin, const std::vector<FileJob> &files,
                const BatchOptions &options);
