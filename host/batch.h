// Many files through one plug-in, several at a time. A file that fails is
// named with its reason and the others go on.
#pragma once

#include "plugin_module.h"
#include "settings.h"

#include <string>
#include <vector>

struct FileJob {
    std::string input, output;
};

// Returns the number of files that failed.
size_t RunBatch(const PluginModule &plugin, const std::vector<FileJob> &files,
                const BatchOptions &options);
