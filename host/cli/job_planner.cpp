/*
 * Gives each input its output and refuses a run in which files would collide. Files are compared
 * in two ways: by device and inode, which sees through links but needs the file to exist, and by
 * resolved path, which also works for outputs not yet made. Plan checks an input against the list,
 * the report and all earlier jobs, and records it only when it passes. WritesReportTo has to come
 * before ReportOpened and before planning, and ReadsListFrom before the listed names, since each
 * check sees only what is already known.
 */
#include "cli/job_planner.h"

#include "cli/image_tree.h"
#include "formats/format_registry.h"
#include "values/display_name.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// Trailing slashes are dropped first, so "a/b/" gives "b" rather than nothing. A path of slashes
// alone gives an empty name.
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
    // Only the last dot of the name counts, and a leading one does not. With suffix "x" and no
    // format, "sub/a.b.jpg" becomes "sub/a.b-x.jpg", while ".jpg" has no extension and becomes
    // ".jpg-x". Splitting the folder off first keeps a dot in a folder's name out of this.
    const std::string folder = FolderOf(placed), name = placed.substr(folder.size());
    const size_t dot = name.find_last_of('.');
    const bool extended = dot != std::string::npos && dot != 0;
    const std::string stem = extended ? name.substr(0, dot) : name;
    const std::string extension = format ? ExtensionOf(*format) : extended ? name.substr(dot) : "";
    return folder + stem + (suffix.empty() ? "" : "-" + suffix) + extension;
}

// A file's device and inode: what stays the same under every name it has.
std::optional<std::pair<dev_t, ino_t>> IdentityOf(const std::string &path, mode_t *mode = nullptr) {
    // stat follows links, so a link and its target have one identity. Nothing is returned for a
    // path that cannot be looked up, and two such results compare equal, so callers test for a
    // value before comparing.
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    if (mode)
        *mode = status.st_mode;
    return std::pair{status.st_dev, status.st_ino};
}

} // namespace

std::optional<std::vector<PlacedInput>> PlaceInput(const std::string &input,
                                                   const JobRequest &request, std::string *error) {
    struct stat status;
    // A path that cannot be looked up is passed on as a plain file, not refused here.
    if (!request.recursive || stat(input.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::vector<PlacedInput>{{input, BaseName(input)}};
    std::optional<std::vector<std::string>> images =
        ImagesUnder(input, request.outputDirectory, error);
    if (!images)
        return std::nullopt;
    std::vector<PlacedInput> placed;
    // Each image keeps its path below the folder as its place, so the tree is rebuilt under the
    // output directory: "in" holding "a/b.jpg" gives the path "in/a/b.jpg" and the place
    // "a/b.jpg".
    for (const std::string &image : *images)
        placed.push_back({(std::filesystem::path(input) / image).string(), image});
    return placed;
}

std::string JobPlanner::ResolvedPlace(const std::string &path) {
    // An in-place run may have replaced the file a link leads to, with a
    // new identity, by the time the link is read from a list.
    struct stat status;
    char target[PATH_MAX];
    // A link that leads nowhere fails realpath and is placed by its own name below.
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
        realpath(path.c_str(), target))
        return target;
    std::error_code failed;
    // Only the folder is resolved and the last name is put back as it stands, so an output that
    // does not exist yet still has a place to compare.
    const std::filesystem::path whole = std::filesystem::absolute(path, failed);
    const std::string folder = whole.parent_path().string();
    auto known = std::find_if(resolvedFolders_.begin(), resolvedFolders_.end(),
                              [&](const auto &resolved) { return resolved.first == folder; });
    if (known == resolvedFolders_.end()) {
        // weakly_canonical accepts a path whose last parts are missing, as when the output folder
        // has not been made.
        std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, failed);
        if (failed)
            resolved = whole.parent_path().lexically_normal();
        // The slots are refilled in turn, so a long run over many folders keeps a bounded cache; a
        // folder that has been pushed out is simply resolved again.
        known = resolvedFolders_.begin() + nextResolved_++ % resolvedFolders_.size();
        *known = {folder, resolved.string()};
    }
    return (std::filesystem::path(known->second) / whole.filename()).string();
}

std::string JobPlanner::Clash(size_t earlier, const std::string &input,
                              const std::string &otherwise, const std::string *listedIn) const {
    // "Listed twice" is said only when both came from the list under the same spelling. Two
    // spellings of one file, or an operand met again in the list, get the general wording with
    // both names.
    if (listedIn && listed_[earlier] && inputs_[earlier] == input)
        return DisplayName(input) + " is listed twice in " + *listedIn;
    return DisplayName(inputs_[earlier]) + " and " + DisplayName(input) + otherwise;
}

std::string JobPlanner::ListedAsInput(const std::string &input) const {
    return DisplayName(input) + " is the list of names, so it cannot be an input";
}

void JobPlanner::WritesReportTo(const std::string &path) {
    mode_t mode = 0;
    if (path == "-" || path.empty())
        return;
    // Without a file there yet the identity is empty, and until ReportOpened fills it in only the
    // resolved place can reveal a clash.
    const std::optional<FileIdentity> identity = IdentityOf(path, &mode);
    // a device loses no file to it; a FIFO or a socket read as the list or
    // an input would feed the report back in
    if (identity && (S_ISCHR(mode) || S_ISBLK(mode)))
        return;
    report_ = path;
    reportPlace_ = ResolvedPlace(path);
    reportIdentity_ = identity;
}

void JobPlanner::ReportOpened(int fd) {
    struct stat status;
    // Taken from the descriptor, so it is the file actually opened, whatever its name leads to
    // later. An empty report_ means there is nothing to guard, as for standard output or a device.
    if (!report_.empty() && fstat(fd, &status) == 0)
        reportIdentity_ = FileIdentity{status.st_dev, status.st_ino};
}

std::optional<std::string> JobPlanner::ReportClash(const FileJob &job) {
    // The two-name form comes here without Plan, so its identity and place are worked out now. "-"
    // has neither; the empty place matches no report.
    return ReportClash(job, job.input == "-" ? std::nullopt : IdentityOf(job.input),
                       job.output == "-" ? "" : ResolvedPlace(job.output));
}

std::optional<std::string> JobPlanner::ReportClash(const FileJob &job,
                                                   const std::optional<FileIdentity> &input,
                                                   const std::string &outputPlace) {
    if (report_.empty())
        return std::nullopt;
    // The input test needs its guard: a missing input and a report not yet made are both empty and
    // would compare equal.
    const std::string overwrites = "--report " + DisplayName(report_) + " would overwrite ";
    // a name not there yet is the report's once it has been opened
    if ((input && input == reportIdentity_) ||
        (job.input != "-" && ResolvedPlace(job.input) == reportPlace_))
        return overwrites + "the input " + DisplayName(job.input);
    const std::optional<FileIdentity> output =
        job.output == "-" ? std::nullopt : IdentityOf(job.output);
    if (outputPlace == reportPlace_ || (output && output == reportIdentity_))
        return overwrites + "the output of " + DisplayName(job.input) + ", " +
               DisplayName(job.output);
    return std::nullopt;
}

bool JobPlanner::ReadsListFrom(int fd, const std::string &shown, std::string *error) {
    struct stat status;
    // A list that cannot be examined is let through with no identity, so the checks against it do
    // not apply.
    if (fstat(fd, &status) != 0)
        return true;
    list_ = FileIdentity{status.st_dev, status.st_ino};
    if (list_ == reportIdentity_) {
        *error = "--report " + DisplayName(report_) + " would overwrite the list of names " + shown;
        return false;
    }
    // Looks back at the operands already planned; names that come later are compared with list_ in
    // Plan.
    if (auto earlier = inputIdentities_.find(*list_); earlier != inputIdentities_.end()) {
        *error = ListedAsInput(inputs_[earlier->second]);
        return false;
    }
    return true;
}

std::optional<FileJob> JobPlanner::Plan(const PlacedInput &placed, const std::string *listedIn,
                                        std::string *error) {
    const std::string &input = placed.path;
    if (input == "-") {
        *error = "standard input can only be the INPUT of 'rq-sep INPUT OUTPUT'";
        return std::nullopt;
    }
    mode_t mode = 0;
    // A missing input has no identity but is still planned; the checks by resolved place cover it.
    const std::optional<FileIdentity> identity = IdentityOf(input, &mode);
    if (identity && identity == list_) {
        *error = ListedAsInput(input);
        return std::nullopt;
    }
    if (identity) {
        // Each file once: named twice, it would be toned twice or raced over.
        if (auto previous = inputIdentities_.find(*identity); previous != inputIdentities_.end()) {
            *error = Clash(previous->second, input, " are the same file; name it once", listedIn);
            return std::nullopt;
        }
        if (request_.inPlace && !S_ISREG(mode)) {
            *error = DisplayName(input) + " is not a regular file, so --in-place cannot replace it";
            return std::nullopt;
        }
    }
    // The starting point is the in-place job, output equal to input with no format set. An output
    // directory or a suffix replaces both below.
    FileJob job{input, input, nullptr};
    if (!request_.outputDirectory.empty() || !request_.suffix.empty()) {
        const std::string folder =
            request_.outputDirectory.empty() ? FolderOf(input) : request_.outputDirectory + "/";
        job.output = folder + Renamed(placed.placed, request_.suffix, request_.format);
        // Null if the output's name has no known extension.
        job.format = request_.format ? request_.format : FormatFromName(job.output);
    }

    // Two inputs of one name would overwrite each other's result.
    const std::string claim = ResolvedPlace(job.output);
    if (auto previous = claimedOutputs_.find(claim); previous != claimedOutputs_.end()) {
        *error = Clash(previous->second, input,
                       " would both be written to " + DisplayName(job.output), listedIn);
        return std::nullopt;
    }
    std::optional<FileIdentity> output;
    if (!request_.inPlace) {
        // The same file, however named (hard links, "-o ."), would be lost.
        output = IdentityOf(job.output);
        // Catches the reverse order: this input is a file that an earlier job is to write over.
        // The map holds only outputs that existed when planned; those still to be made are found
        // by place further down.
        const auto replaced =
            identity ? outputIdentities_.find(*identity) : outputIdentities_.end();
        if ((output && (output == identity || inputIdentities_.count(*output))) ||
            replaced != outputIdentities_.end()) {
            *error =
                DisplayName(replaced != outputIdentities_.end() ? replaced->second : job.output) +
                " would replace one of the inputs; use --in-place alone to replace them";
            return std::nullopt;
        }
        // by the time it is read, the earlier job may have written it
        if (auto earlier = claimedOutputs_.find(ResolvedPlace(input));
            earlier != claimedOutputs_.end()) {
            *error = DisplayName(input) + " is the output of " +
                     DisplayName(inputs_[earlier->second]) +
                     " in this run, so it cannot be an input";
            return std::nullopt;
        }
    }
    if (std::optional<std::string> clash = ReportClash(job, identity, claim)) {
        *error = *clash;
        return std::nullopt;
    }
    // Everything is recorded after the last check, so a refused input leaves no claim behind. The
    // size before the push is this input's index, 0 for the first, and the maps use it to find the
    // name again; inputs_ and listed_ must grow together.
    claimedOutputs_.emplace(claim, inputs_.size());
    inputs_.push_back(input);
    listed_.push_back(listedIn != nullptr);
    // The input has been pushed by now, so its index is the size less one, the same number as
    // above.
    if (identity)
        inputIdentities_.emplace(*identity, inputs_.size() - 1);
    if (output)
        outputIdentities_.emplace(*output, job.output);
    return job;
}
