#include "batch.h"

#include "filter_file.h"
#include "progress.h"

#include <algorithm>
#include <atomic>
#include <thread>

size_t RunBatch(const PluginModule &plugin, const std::vector<FileJob> &files,
                const BatchOptions &options) {
    std::atomic<size_t> next{0}, failed{0};
    Progress progress(files.size(), options.showProgress);

    auto work = [&] {
        for (size_t i; (i = next++) < files.size();) {
            Progress::File file;
            std::optional<Failure> failure = FilterFile(plugin, files[i].input, files[i].output,
                                                        options.settings, progress.Rows(file));
            progress.Finished(file);
            if (failure) {
                ++failed;
                progress.Say("rq-sep: " + files[i].input + ": " + failure->Message());
            }
        }
    };
    unsigned threads = static_cast<unsigned>(std::min<size_t>(options.jobs, files.size()));
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    for (std::thread &worker : workers)
        worker.join();

    if (options.summary)
        progress.Say("rq-sep: " + std::to_string(files.size() - failed) + " of " +
                     std::to_string(files.size()) + " files filtered, " +
                     std::to_string(failed.load()) + " failed");
    return failed;
}
