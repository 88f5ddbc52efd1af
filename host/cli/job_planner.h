// One file of a batch at a time: which output it goes to, checked against
// every file planned before it, so that a list read as the run goes is
// held to the same rules as a command line planned whole. What it keeps of
// each file is what those checks need: the input's name and identity, and
// the output it claimed.
#pragma once

#include "cli/job_request.h"
#include "run/pipeline/file_job.h"

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// An input, and where its output is placed below the output directory:
// under its own name, or with -r at its place in the tree it was found in.
struct PlacedInput {
    std::string path, placed;
};

// input as it is placed: with -r a directory stands for the images in its
// tree, but for the output directory's. On failure returns nothing and says
// why in *error.
std::optional<std::vector<PlacedInput>> PlaceInput(const std::string &input,
                                                   const JobRequest &request, std::string *error);

class JobPlanner {
public:
    explicit JobPlanner(const JobRequest &request) : request_(request) {}

    // input's job, or nothing with *error saying why it would clash with
    // itself or with a job planned before: the same file twice, two inputs
    // onto one output, an output that would replace an input, an input
    // that is an earlier job's output. listedIn names the list input came
    // from, if it did.
    std::optional<FileJob> Plan(const PlacedInput &input, const std::string *listedIn,
                                std::string *error);

    // The names being read from the list open at fd, which a pipe's reader
    // would take away if it were read as an input too: refused as one from
    // now on. On an input planned before, or the report, returns false with
    // *error saying so, the list named as shown.
    bool ReadsListFrom(int fd, const std::string &shown, std::string *error);

    // The report the run writes at path, from the start: refused from now
    // on as an input, the list or an output, which it would overwrite or
    // be overwritten by. fd, once it is open, tells it by identity as well.
    // "-" and devices are no file's.
    void WritesReportTo(const std::string &path);
    void ReportOpened(int fd);
    // Why the two-name form's job would write over the report, if it would.
    std::optional<std::string> ReportClash(const FileJob &job);

private:
    using FileIdentity = std::pair<dev_t, ino_t>;
    std::string ListedAsInput(const std::string &input) const;
    std::optional<std::string> ReportClash(const FileJob &job,
                                           const std::optional<FileIdentity> &input,
                                           const std::string &outputPlace);
    // The input a clash is with, by its place in inputs_.
    std::string Clash(size_t earlier, const std::string &input, const std::string &otherwise,
                      const std::string *listedIn) const;

    // Where path's name is, whether or not it exists yet: its folder with
    // links and "." resolved, and the name itself as it is, unless it is a
    // link, which an output is written through to the file it leads to.
    std::string ResolvedPlace(const std::string &path);

    const JobRequest &request_;
    std::vector<std::string> inputs_;
    std::vector<bool> listed_;
    std::map<FileIdentity, size_t> inputIdentities_;
    std::optional<FileIdentity> list_;
    std::string report_, reportPlace_; // as given, and where its name is
    std::optional<FileIdentity> reportIdentity_;
    // outputs that existed when they were planned: few, in a fresh -o DIR
    std::map<FileIdentity, std::string> outputIdentities_;
    // by the output's folder, resolved, and its name: how "out/a.png" and
    // "./out/a.png" are seen to be one file before either exists
    std::unordered_map<std::string, size_t> claimedOutputs_;
    // Resolving a folder reads each link on its way there, which costs more
    // than the rest of a plan; a list's names come a folder at a time and a
    // batch's outputs mostly go to one, so the last two are kept.
    std::array<std::pair<std::string, std::string>, 2> resolvedFolders_;
    size_t nextResolved_ = 0;
};
