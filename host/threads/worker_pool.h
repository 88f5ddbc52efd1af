// The run's helper threads, shared by every file: strips of PNG output
// are filtered and compressed on them while the files' own threads go on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    explicit WorkerPool(size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    size_t Threads() const { return threads_.size(); }
    // Runs task on a helper thread, or here when there is none.
    void Submit(std::function<void()> task);

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The pool of the run, made on first use with one thread a core (or as many
// as SetSharedPoolSize said before), by a thread whose signal mask its
// threads take.
WorkerPool &SharedPool();
void SetSharedPoolSize(size_t threads);
