#pragma once

#include "formats/image_format.h"
#include "values/settings.h"

#include <optional>
#include <string>
#include <vector>

enum class Mode { Filter, Title, Help, Version };

struct CommandLine {
    Mode mode = Mode::Filter;
    std::string pluginPath;      // empty: the module installed with the program
    std::string outputDirectory; // -o: many inputs into one directory
    std::vector<std::string> inputs;
    std::string output;                // the two-name form's output; "-" for standard output
    std::string filesFrom;             // more inputs, listed in this file ("-": standard input)
    bool nulSeparated = false;         // that list is separated by NULs, not lines
    bool inPlace = false;              // outputs may replace the run's own inputs
    std::optional<ImageFormat> format; // --format
    std::string reportPath;            // --report: a JSON line a file ("-": standard output)
    BatchOptions batch;
    bool quiet = false;
};

// Parses argv; on a usage error returns nothing and says why in *error.
std::optional<CommandLine> ParseCommandLine(int argc, char **argv, std::string *error);

std::string UsageText();
