#include "cli/batch_jobs.h"

#include "cli/job_plan.h"
#include "run/batch/batch_order.h"
#include "values/display_name.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace {

// Files planned ahead of the workers: enough that none waits on a stat of
// the next name, and that the bar has a count for the last of a long list.
constexpr size_t ReadAheadFiles = 1024;

bool MakeOutputFolder(const FileJob &job, std::string *error) {
    const std::filesystem::path folder = std::filesystem::path(job.output).parent_path();
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed)
        *error = "cannot create " + DisplayName(folder.string()) + ": " + failed.message();
    return !failed;
}

} // namespace

std::unique_ptr<BatchJobs> BatchJobs::Plan(const JobRequest &request, const std::string &report,
                                           std::string *error) {
    std::unique_ptr<BatchJobs> jobs(new BatchJobs(request));
    jobs->planner_.WritesReportTo(report);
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
    if (!jobs->list_->Opened() ||
        !jobs->planner_.ReadsListFrom(jobs->list_->Descriptor(), jobs->list_->Shown(), error))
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

BatchJobs::~BatchJobs() {
    if (reader_.joinable())
        reader_.join();
}

std::optional<FileJob> BatchJobs::Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Started by the first worker, it runs as workers do, with the ending
    // signals blocked.
    if (!listEnded_ && !readerTried_) {
        readerTried_ = true;
        try {
            reader_ = std::thread(&BatchJobs::ReadList, this);
        } catch (const std::system_error &) {
            // no thread to spare: the workers read the list in turn
        }
    }
    while (ready_.empty() && !listEnded_) {
        if (reader_.joinable())
            filesReady_.wait(lock);
        else
            Add(PlanNextName());
    }
    if (ready_.empty())
        return std::nullopt;
    FileJob job = std::move(ready_.front());
    ready_.pop_front();
    if (ready_.size() + 1 == ReadAheadFiles)
        roomReady_.notify_one();
    return job;
}

std::optional<size_t> BatchJobs::Total() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!listEnded_)
        return std::nullopt;
    return planned_;
}

std::optional<std::string> BatchJobs::Stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

void BatchJobs::ReportOpened(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    planner_.ReportOpened(fd);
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
    std::lock_guard<std::mutex> lock(mutex_);
    while (planned_ < planned && !listEnded_)
        Add(PlanNextName());
}

void BatchJobs::ReadList() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            roomReady_.wait(lock, [&] { return ready_.size() < ReadAheadFiles; });
        }
        Listed listed = PlanNextName();
        std::lock_guard<std::mutex> lock(mutex_);
        const bool waited = ready_.empty();
        Add(std::move(listed));
        // workers wait only on an empty window, or for the list's end
        if (waited || listEnded_)
            filesReady_.notify_all();
        if (listEnded_)
            return;
    }
}

BatchJobs::Listed BatchJobs::PlanNextName() {
    Listed listed;
    std::string why;
    try {
        std::optional<std::string> name = list_->Next(&why);
        if (!name) {
            listed.ended = true;
            if (!why.empty())
                listed.stop = why;
            return listed;
        }
        std::optional<std::vector<PlacedInput>> placed = PlaceInput(*name, request_, &why);
        for (size_t i = 0; placed && i < placed->size(); ++i) {
            // a file found in a listed folder was not listed itself
            const bool itself = (*placed)[i].path == *name;
            std::optional<FileJob> job =
                planner_.Plan((*placed)[i], itself ? &list_->Shown() : nullptr, &why);
            if (!job)
                break;
            // a folder that cannot be made fails this file alone, when its
            // output is written, with the system's reason
            std::string unmade;
            if (makeFolders_)
                MakeOutputFolder(*job, &unmade);
            listed.files.push_back(std::move(*job));
        }
    } catch (const std::bad_alloc &) {
        why = "out of memory reading " + list_->Shown();
    }
    if (!why.empty()) {
        listed.ended = true;
        listed.stop = why;
    }
    return listed;
}

void BatchJobs::Add(Listed &&listed) {
    planned_ += listed.files.size();
    for (FileJob &job : listed.files)
        ready_.push_back(std::move(job));
    listEnded_ = listed.ended;
    stopped_ = std::move(listed.stop);
}
