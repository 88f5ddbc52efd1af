// The files of a run as the batch takes them: the operands, planned and
// checked as a whole before anything is written and taken costliest
// first, then the names of --files-from in their order, each read and
// planned only when a worker is free for it. A find that is still
// running gets its first files toned, and a list of any length holds
// only what the planner keeps of each name.
#pragma once

#include "cli/file_list.h"
#include "cli/job_planner.h"
#include "cli/job_request.h"
#include "run/job_source.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>

class BatchJobs final : public JobSource {
public:
    // The operands planned and the list opened and read up to its first
    // file, so that a list refused at its first name, like any usage
    // error, leaves nothing written. On a usage error returns nothing and
    // says why in *error.
    static std::unique_ptr<BatchJobs> Plan(const JobRequest &request, std::string *error);

    std::optional<FileJob> Next() override;
    std::optional<size_t> Total() const override;

    // With -r, the output folders of the files planned so far, and from
    // now on those of each file as it is planned; a folder that cannot be
    // made then fails its file as the output is written.
    bool MakeOutputFolders(std::string *error);

    // Why the list was read no further than a name it refused: the files
    // before that name are done, none from it on.
    const std::optional<std::string> &Stopped() const { return stopped_; }

private:
    explicit BatchJobs(const JobRequest &request) : request_(request), planner_(request_) {}
    // Plans listed names until so many files have been planned in all, or
    // the list has ended.
    void ReadAhead(size_t planned);
    void PlanNextName();

    const JobRequest request_;
    JobPlanner planner_;
    std::unique_ptr<FileList> list_;
    bool listEnded_ = true;
    std::deque<FileJob> ready_;
    size_t planned_ = 0;
    bool makeFolders_ = false;
    std::optional<std::string> stopped_;
};
