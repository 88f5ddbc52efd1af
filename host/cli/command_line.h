#pragma once

#include "cli/job_request.h"
#include "values/settings.h"

#include <optional>
#include <string>
#include <vector>

enum class Mode { Filter, Title, HaldClut, Help, Version };

struct CommandLine {
    Mode mode = Mode::Filter;
    std::string pluginPath; // empty: the module installed with the program
    bool isolate = false;   // run even that module in a process of its own
    int pluginTimeoutSeconds = 60;
    int haldLevel = 0;                  // --hald-clut: the table's level; request.output names it
    bool pluginSandboxRequired = false; // a module runs only where its whole sandbox can be set up
    JobRequest request;
    std::string reportPath; // --report: a JSON line a file ("-": standard output)
    BatchOptions batch;
    bool quiet = false;
};

// What a run is with no option given.
CommandLine DefaultCommandLine();

// Parses argv; on a usage error returns nothing and says why in *error.
std::optional<CommandLine> ParseCommandLine(int argc, char **argv, std::string *error);

std::string UsageText();
