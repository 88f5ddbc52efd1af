#include "cli/job_plan.h"

#include "cli/image_tree.h"
#include "files/output_target.h"
#include "formats/format_registry.h"
#include "values/display_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

namespace {

std::string BaseName(const std::string &path) {
    std::string trimmed = path.substr(0, path.find_last_not_of('/') + 1);
    return trimmed.substr(trimmed.find_last_of('/') + 1);
}

// The folder part of path, with its '/', or "" for a name alone.
std::string FolderOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// placed (a name, or a path below the output directory) as its output is
// named: the suffix, if any, before the extension, and the extension made
// format's if one is given.
std::string Renamed(const std::string &placed, const std::string &suffix,
                    const ImageFormat *format) {
    const std::string folder = FolderOf(placed), name = placed.substr(folder.size());
    const size_t dot = name.find_last_of('.');
    const bool extended = dot != std::string::npos && dot != 0;
    const std::string stem = extended ? name.substr(0, dot) : name;
    const std::string extension = format ? ExtensionOf(*format) : extended ? name.substr(dot) : "";
    return folder + stem + (suffix.empty() ? "" : "-" + suffix) + extension;
}

// An input, and where its output is placed below the output directory:
// under its own name, or with -r at its place in the tree it was found in.
struct PlacedInput {
    std::string path, placed;
};

std::optional<std::vector<PlacedInput>> PlaceInputs(const std::vector<std::string> &inputs,
                                                    bool recursive, std::string *error) {
    std::vector<PlacedInput> placed;
    for (const std::string &input : inputs) {
        struct stat status;
        if (!recursive || stat(input.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            placed.push_back({input, BaseName(input)});
            continue;
        }
        std::optional<std::vector<std::string>> images = ImagesUnder(input, error);
        if (!images)
            return std::nullopt;
        for (const std::string &image : *images)
            placed.push_back({(std::filesystem::path(input) / image).string(), image});
    }
    return placed;
}

// ".png, .jpg, .bmp, .tif or .webp": what an output may be named.
std::string EveryExtension() {
    const std::vector<const ImageFormat *> &formats = Formats();
    std::string text;
    for (size_t i = 0; i < formats.size(); ++i)
        text += (i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ") + ExtensionOf(*formats[i]);
    return text;
}

using FileIdentity = std::pair<dev_t, ino_t>;

std::optional<FileIdentity> IdentityOf(const std::string &path, mode_t *mode = nullptr) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    if (mode)
        *mode = status.st_mode;
    return FileIdentity{status.st_dev, status.st_ino};
}

// "-o out.png" for one input most likely meant the output's name.
bool LooksLikeAnOutputName(const std::string &directory, size_t inputs) {
    struct stat status;
    return inputs == 1 && FormatFromName(directory) && stat(directory.c_str(), &status) != 0;
}

std::optional<FileJob> TwoNameJob(const JobRequest &request, std::string *error) {
    FileJob job{request.inputs[0], request.output, request.format};
    if (job.output == "-") {
        if (isatty(STDOUT_FILENO)) {
            *error = "refusing to write an image to a terminal; redirect standard output";
            return std::nullopt;
        }
        return job;
    }
    const ImageFormat *named = FormatFromName(job.output);
    if (named && request.format && named != request.format) {
        *error = DisplayName(job.output) + " is named as " + named->name + ", but --format is " +
                 request.format->name;
        return std::nullopt;
    }
    // a device or a FIFO, like standard output, gets the input's format
    if (!named && !request.format && !IsWrittenInOrder(job.output)) {
        *error = "cannot tell the format of " + DisplayName(job.output) + " from its name; use " +
                 EveryExtension() + ", or --format";
        return std::nullopt;
    }
    job.format = named ? named : request.format;
    return job;
}

} // namespace

std::optional<std::vector<std::string>> ReadFileList(const std::string &path, bool nulSeparated,
                                                     std::string *error) {
    FILE *list = path == "-" ? stdin : std::fopen(path.c_str(), "r");
    if (!list) {
        *error = "cannot read " + DisplayName(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // An endless list must not become endless memory or an endless loop
    // (yes a.png, /dev/zero): what makes it a usage error is said as soon
    // as it is read.
    const std::string shown = path == "-" ? "standard input" : DisplayName(path);
    auto refuse = [&](const std::string &why) {
        if (list != stdin)
            std::fclose(list);
        *error = why;
        return std::nullopt;
    };
    std::vector<std::string> names;
    std::set<std::string> seen;
    std::string name;
    const int separator = nulSeparated ? '\0' : '\n';
    for (int c = 0; c != EOF;) {
        c = std::getc(list);
        if (c != separator && c != EOF) {
            if (name.size() == PATH_MAX)
                return refuse("a name in " + shown + " is longer than " + std::to_string(PATH_MAX) +
                              " bytes");
            name += static_cast<char>(c);
            continue;
        }
        // blank lines are skipped; find -print0 writes no empty names
        if (name.empty() && nulSeparated && c != EOF)
            return refuse(shown + " has an empty name (two NULs in a row)");
        if (name.empty())
            continue;
        // the same input twice would be written to one output twice
        if (!seen.insert(name).second)
            return refuse(DisplayName(name) + " is listed twice in " + shown);
        names.push_back(name);
        name.clear();
    }
    const bool failed = std::ferror(list);
    if (list != stdin)
        std::fclose(list);
    if (failed) {
        *error = "cannot read " + DisplayName(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return names;
}

std::optional<std::vector<FileJob>> PlanJobs(const JobRequest &request, std::string *error) {
    if (request.outputDirectory.empty() && !request.inPlace && request.suffix.empty()) {
        std::optional<FileJob> job = TwoNameJob(request, error);
        if (!job)
            return std::nullopt;
        return std::vector<FileJob>{*job};
    }

    std::vector<std::string> inputs = request.inputs;
    if (!request.filesFrom.empty()) {
        std::optional<std::vector<std::string>> listed =
            ReadFileList(request.filesFrom, request.nulSeparated, error);
        if (!listed)
            return std::nullopt;
        inputs.insert(inputs.end(), listed->begin(), listed->end());
    }
    if (request.inPlace && request.outputDirectory.empty() && request.format) {
        *error = "--in-place keeps each file's name and format; use -o DIR with --format";
        return std::nullopt;
    }

    std::optional<std::vector<PlacedInput>> placed = PlaceInputs(inputs, request.recursive, error);
    if (!placed)
        return std::nullopt;
    if (LooksLikeAnOutputName(request.outputDirectory, placed->size())) {
        *error = "-o takes a directory; to name the output, write INPUT OUTPUT";
        return std::nullopt;
    }

    std::vector<FileJob> jobs;
    std::map<std::string, std::string> claimed;
    // Each file once: named twice, it would be toned twice or raced over.
    std::map<FileIdentity, std::string> inputIdentities;
    for (const auto &[input, place] : *placed) {
        if (input == "-") {
            *error = "standard input can only be the INPUT of 'rq-sep INPUT OUTPUT'";
            return std::nullopt;
        }
        mode_t mode = 0;
        if (std::optional<FileIdentity> identity = IdentityOf(input, &mode)) {
            auto [previous, fresh] = inputIdentities.emplace(*identity, input);
            if (!fresh) {
                *error = DisplayName(previous->second) + " and " + DisplayName(input) +
                         " are the same file; name it once";
                return std::nullopt;
            }
            if (request.inPlace && request.outputDirectory.empty() && !S_ISREG(mode)) {
                *error =
                    DisplayName(input) + " is not a regular file, so --in-place cannot replace it";
                return std::nullopt;
            }
        }
        FileJob job{input, input, nullptr};
        if (!request.outputDirectory.empty() || !request.suffix.empty()) {
            const std::string folder =
                request.outputDirectory.empty() ? FolderOf(input) : request.outputDirectory + "/";
            job.output = folder + Renamed(place, request.suffix, request.format);
            job.format = request.format ? request.format : FormatFromName(job.output);
        }
        // Two inputs of one name would overwrite each other's result.
        auto [previous, fresh] = claimed.emplace(job.output, input);
        if (!fresh) {
            *error = DisplayName(previous->second) + " and " + DisplayName(input) +
                     " would both be written to " + DisplayName(job.output);
            return std::nullopt;
        }
        jobs.push_back(job);
    }
    if (request.inPlace)
        return jobs;
    // The same file, however named (hard links, "-o ."), would be lost.
    for (const FileJob &job : jobs) {
        std::optional<FileIdentity> output = IdentityOf(job.output);
        if (output && inputIdentities.count(*output)) {
            *error = DisplayName(job.output) +
                     " would replace one of the inputs; use --in-place to replace them";
            return std::nullopt;
        }
    }
    return jobs;
}
