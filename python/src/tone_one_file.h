// rq_sep.tone_file and the distributed batch: files planned and toned as
// rq-sep plans and tones them, in this process.
#pragma once

#include "run/module/plugin_module.h"
#include "values/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One file's job as planned: the output's format by its word (png, jpg,
// ...), or none for the input's.
struct PlannedFile {
    std::string input, output;
    std::optional<std::string> format;
};

// As 'rq-sep [--format F] INPUT OUTPUT' plans it (outputDirectory empty),
// or 'rq-sep -o DIR [--format F] INPUT...'. A usage error raises ValueError
// with the program's words.
std::vector<PlannedFile> PlanFiles(const std::vector<std::string> &inputs,
                                   const std::string &output, const std::string &outputDirectory,
                                   const std::optional<std::string> &format);

struct ToneFileReply {
    std::string status;  // toned, skipped or failed
    std::string message; // what rq-sep says of a failure, after the file's name
    std::string code;    // the failure's kind, as Python code tests it: "cannot_open", ...
    int systemError = 0; // errno, where the system refused to open or make a file
    uint64_t pixels = 0;
    std::vector<std::string> warnings;
};

// One planned file through the host's pipeline, without the GIL. Every
// call in the process shares one run context, its memory budget and its
// helper threads (one a core), as the files of one rq-sep run do.
// A max_memory of its own gives the file a budget of its own.
ToneFileReply ToneFile(const PluginModule &plugin, const PlannedFile &file,
                       const FilterSettings &settings);
