// A run's helper threads, shared by every file: strips of PNG output are
// filtered and compressed on them while the files' own threads go on. The
// threads take the signal mask of the thread that makes the pool.
#pragma once

#include <atomic>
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

    // Counts a user of the pool, such as an image being encoded, for as
    // long as it lives, so that users can share the pool out among them.
    class Share {
    public:
        explicit Share(WorkerPool &pool) : pool_(pool) { ++pool_.sharers_; }
        ~Share() { --pool_.sharers_; }
        Share(const Share &) = delete;
        Share &operator=(const Share &) = delete;

    private:
        WorkerPool &pool_;
    };
    size_t Sharers() const { return sharers_; }

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::atomic<size_t> sharers_{0};
};
