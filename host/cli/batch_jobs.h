// The files of a run as the batch takes them: the operands, planned and
// checked as a whole before anything is written and taken costliest
// first, then the names of --files-from in their order, read and planned
// on a thread of their own a bounded window ahead of the workers. A find
// that is still running gets its first files toned, a list of any length
// holds only what the planner keeps of each name, and the end of a list
// is known, for the progress bar, while its last files are toned.
#pragma once

#include "cli/file_list.h"
#include "cli/job_planner.h"
#include "cli/job_request.h"
#include "run/batch/job_source.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class BatchJobs final : public JobSource {
public:
    // The operands planned and the list opened and read up to its first
    // file, so that a list refused at its first name, like any usage
    // error, leaves nothing written. No file may be the report, written at
    // report ("" for none). On a usage error returns nothing and says why
    // in *error.
    static std::unique_ptr<BatchJobs> Plan(const JobRequest &request, const std::string &report,
                                           std::string *error);
    // Waits for the list's reader, which has ended once Next has said
    // there is nothing more.
    ~BatchJobs();

    std::optional<FileJob> Next() override;
    std::optional<size_t> Total() const override;

    // The report, open at fd, is told by its identity from now on.
    void ReportOpened(int fd);

    // With -r, the output folders of the files planned so far, and from
    // now on those of each file as it is planned; a folder that cannot be
    // made then fails its file as the output is written.
    bool MakeOutputFolders(std::string *error);

    // Why the list was read no further than a name it refused: the files
    // before that name are done, none from it on.
    std::optional<std::string> Stopped() const;

private:
    explicit BatchJobs(const JobRequest &request) : request_(request), planner_(request_) {}

    // What one listed name came to: its files (with -r, a folder's), and
    // whether the list ended there, refused (stop) or at its end.
    struct Listed {
        std::vector<FileJob> files;
        bool ended = false;
        std::optional<std::string> stop;
    };
    // Uses the list and the planner, which only one thread at a time may.
    Listed PlanNextName();
    void Add(Listed &&listed); // with mutex_ held
    // Plans listed names until so many files have been planned in all, or
    // the list has ended.
    void ReadAhead(size_t planned);
    void ReadList(); // the reader's thread

    const JobRequest request_;
    JobPlanner planner_;
    std::unique_ptr<FileList> list_;
    bool makeFolders_ = false;

    mutable std::mutex mutex_;
    // each side waits only on the other: workers for files, the reader
    // for room in the window
    std::condition_variable filesReady_, roomReady_;
    std::deque<FileJob> ready_;
    size_t planned_ = 0;
    bool listEnded_ = true;
    std::optional<std::string> stopped_;
    bool readerTried_ = false;
    std::thread reader_;
};
