#include "cli/batch_jobs.h"

#include "cli/job_plan.h"
#include "run/batch_order.h"
#include "values/display_name.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace {

bool MakeOutputFolder(const FileJob &job, std::string *error) {
    const std::filesystem::path folder = std::filesystem::path(job.output).parent_path();
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed)
        *error = "cannot create " + DisplayName(folder.string()) + ": " + failed.message();
    return !failed;
}

} // namespace

std::unique_ptr<BatchJobs> BatchJobs::Plan(const JobRequest &request, std::string *error) {
    std::unique_ptr<BatchJobs> jobs(new BatchJobs(request));
    std::optional<std::vector<FileJob>> operands =
        PlanOperands(jobs->request_, jobs->planner_, error);
    if (!operands)
        return nullptr;
    for (size_t index : CostliestFirst(*operands))
        jobs->ready_.push_back(std::move((*operands)[index]));
    jobs->planned_ = jobs->ready_.size();
    if (request.filesFrom.empty())
        return jobs;

    jobs->list_ = std::make_unique<FileList>(request.filesFrom, request.nulSeparated, error);
    if (!jobs->list_->Opened())
        return nullptr;
    jobs->listEnded_ = false;
    jobs->ReadAhead(jobs->planned_ + 1);
    // Whether -o names an image rather than a folder depends on there
    // being one input; that is worth waiting for a second name only then.
    const std::string &directory = request.outputDirectory;
    if (MistakenOutputDirectory(directory, 1))
        jobs->ReadAhead(2);
    if (jobs->stopped_) {
        *error = *jobs->stopped_;
        return nullptr;
    }
    if (std::optional<std::string> mistaken = MistakenOutputDirectory(directory, jobs->planned_)) {
        *error = *mistaken;
        return nullptr;
    }
    return jobs;
}

std::optional<FileJob> BatchJobs::Next() {
    try {
        if (ready_.empty())
            ReadAhead(planned_ + 1);
    } catch (const std::bad_alloc &) {
        listEnded_ = true;
        stopped_ = "out of memory reading " + list_->Shown();
    }
    if (ready_.empty())
        return std::nullopt;
    FileJob job = std::move(ready_.front());
    ready_.pop_front();
    return job;
}

std::optional<size_t> BatchJobs::Total() const {
    if (!listEnded_)
        return std::nullopt;
    return planned_;
}

bool BatchJobs::MakeOutputFolders(std::string *error) {
    if (!request_.recursive)
        return true;
    for (const FileJob &job : ready_)
        if (!MakeOutputFolder(job, error))
            return false;
    makeFolders_ = true;
    return true;
}

void BatchJobs::ReadAhead(size_t planned) {
    while (planned_ < planned && !listEnded_)
        PlanNextName();
}

void BatchJobs::PlanNextName() {
    std::string why;
    auto stop = [&] {
        listEnded_ = true;
        stopped_ = why;
    };
    std::optional<std::string> name = list_->Next(&why);
    if (!name) {
        listEnded_ = true;
        if (!why.empty())
            stopped_ = why;
        return;
    }
    std::optional<std::vector<PlacedInput>> placed = PlaceInput(*name, request_.recursive, &why);
    if (!placed)
        return stop();
    for (const PlacedInput &input : *placed) {
        std::optional<FileJob> job = planner_.Plan(input, &list_->Shown(), &why);
        if (!job)
            return stop();
        // a folder that cannot be made fails this file alone, when its
        // output is written, with the system's reason
        std::string unmade;
        if (makeFolders_)
            MakeOutputFolder(*job, &unmade);
        ready_.push_back(std::move(*job));
        ++planned_;
    }
}
