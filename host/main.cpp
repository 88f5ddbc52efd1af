// rq-sep: a host for the RQ_SEP sepia filter plug-in that applies it to
// PNG and JPEG files.
#include "batch.h"
#include "command_line.h"
#include "image_format.h"
#include "output_file.h"
#include "plugin_module.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// SomeFailed also covers a plug-in that will not load and a directory that cannot be made, when no
// file was filtered at all.
enum ExitStatus { AllFiltered = 0, SomeFailed = 1, UsageError = 2 };

int Usage(const std::string &why) {
    std::fprintf(stderr, "rq-sep: %s\nTry 'rq-sep --help' for more information.\n", why.c_str());
    return UsageError;
}

// Trailing slashes go first, so "a/b/" gives "b". A path of slashes alone gives an empty name.
std::string BaseName(const std::string &path) {
    std::string trimmed = path.substr(0, path.find_last_not_of('/') + 1);
    return trimmed.substr(trimmed.find_last_of('/') + 1);
}

// Accepts a directory that exists, or a link to one, and otherwise creates the last level only: a
// missing parent is an error.
bool MakeDirectory(const std::string &directory, std::string *error) {
    struct stat existing;
    if (stat(directory.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return true;
        *error = directory + " is not a directory";
        return false;
    }
    if (mkdir(directory.c_str(), 0777) == 0)
        return true;
    *error = "cannot create " + directory + ": " + std::strerror(errno);
    return false;
}

// Each input into the directory under its own name. Two inputs of one name
// would overwrite each other's result, so that is refused up front.
bool PlanIntoDirectory(const CommandLine &line, std::vector<FileJob> *jobs, std::string *error) {
    // Maps an output path to the input that claimed it. emplace leaves an existing entry alone, so
    // for a/x.png and b/x.png into out, the second finds out/x.png taken and the message can name
    // both.
    std::map<std::string, std::string> claimed;
    for (const std::string &input : line.inputs) {
        std::string output = line.outputDirectory + "/" + BaseName(input);
        auto [previous, fresh] = claimed.emplace(output, input);
        if (!fresh) {
            *error = previous->second + " and " + input + " would both be written to " + output;
            return false;
        }
        jobs->push_back({input, output});
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    std::string error;
    std::optional<CommandLine> line = ParseCommandLine(argc, argv, &error);
    if (!line)
        return Usage(error);
    if (line->mode == Mode::Help) {
        std::fputs(UsageText, stdout);
        return AllFiltered;
    }
    if (line->mode == Mode::Version) {
        std::printf("rq-sep %s\n", RQ_SEP_VERSION);
        return AllFiltered;
    }

    std::vector<FileJob> jobs;
    if (line->mode == Mode::Filter) {
        if (line->outputDirectory.empty()) {
            // A single output's name must reveal a format, and this is checked before the plug-in
            // is loaded or an image is opened.
            if (!FormatFromName(line->output))
                return Usage("cannot tell the format of " + line->output +
                             " from its name; use .png, .jpg or .jpeg");
            jobs.push_back({line->inputs[0], line->output});
        } else if (!PlanIntoDirectory(*line, &jobs, &error)) {
            return Usage(error);
        }
    }

    // Help, version and usage errors have returned by now, so they work without a plug-in.
    PluginModule plugin;
    std::string path = line->pluginPath.empty() ? DefaultPluginPath() : line->pluginPath;
    if (!plugin.Load(path, &error)) {
        std::fprintf(stderr, "rq-sep: %s\n", error.c_str());
        return SomeFailed;
    }
    if (line->mode == Mode::Title) {
        std::printf("%s\n", plugin.TitleUtf8().c_str());
        return AllFiltered;
    }
    // Made only once the plug-in has loaded, so a failed load leaves no new directory behind.
    if (!line->outputDirectory.empty() && !MakeDirectory(line->outputDirectory, &error)) {
        std::fprintf(stderr, "rq-sep: %s\n", error.c_str());
        return SomeFailed;
    }
    // Comes before RunBatch so that any threads started there inherit the blocked signals.
    RemoveTemporariesOnInterrupt();
    return RunBatch(plugin, jobs, line->batch) == 0 ? AllFiltered : SomeFailed;
}
