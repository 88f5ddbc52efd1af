#include "cli/job_plan.h"

#include "files/output_target.h"
#include "formats/format_registry.h"
#include "values/display_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace {

std::string BaseName(const std::string &path) {
    std::string trimmed = path.substr(0, path.find_last_not_of('/') + 1);
    return trimmed.substr(trimmed.find_last_of('/') + 1);
}

// name with its last extension, if it has one, made format's.
std::string WithExtension(const std::string &name, const ImageFormat &format) {
    const size_t dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return stem + ExtensionOf(format);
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
    std::vector<std::string> names;
    std::string name;
    const int separator = nulSeparated ? '\0' : '\n';
    for (int c; (c = std::getc(list)) != EOF;) {
        if (c != separator) {
            name += static_cast<char>(c);
            continue;
        }
        if (!name.empty())
            names.push_back(name);
        name.clear();
    }
    if (!name.empty())
        names.push_back(name);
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
    if (request.outputDirectory.empty() && !request.inPlace) {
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
    if (inputs.empty()) {
        *error = "no input files";
        return std::nullopt;
    }
    if (request.inPlace && request.outputDirectory.empty() && request.format) {
        *error = "--in-place keeps each file's name and format; use -o DIR with --format";
        return std::nullopt;
    }

    if (LooksLikeAnOutputName(request.outputDirectory, inputs.size())) {
        *error = "-o takes a directory; to name the output, write INPUT OUTPUT";
        return std::nullopt;
    }

    std::vector<FileJob> jobs;
    std::map<std::string, std::string> claimed;
    // Each file once: named twice, it would be toned twice or raced over.
    std::map<FileIdentity, std::string> inputIdentities;
    for (const std::string &input : inputs) {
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
        if (!request.outputDirectory.empty()) {
            const std::string name = BaseName(input);
            job.output = request.outputDirectory + "/" +
                         (request.format ? WithExtension(name, *request.format) : name);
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
