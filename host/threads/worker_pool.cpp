/*
 * Runs submitted tasks on helper threads, which take them in order of arrival. Submit and the
 * helpers share the queue and the stop flag under one mutex; the destructor raises the flag, wakes
 * every helper and joins them.
 */
#include "threads/worker_pool.h"

#include <system_error>

WorkerPool::WorkerPool(size_t threads) {
    try {
        while (threads_.size() < threads)
            threads_.emplace_back(&WorkerPool::Work, this);
    } catch (const std::system_error &) {
        // fewer helpers than asked for, or none: Submit copes
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
}

void WorkerPool::Submit(std::function<void()> task) {
    if (threads_.empty()) {
        task();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::Work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // The queue decides, not the flag: a stopping helper leaves only once no task is
            // queued, so work submitted before destruction still runs.
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The mutex is released by now, so other helpers can take tasks meanwhile and a task may
        // itself call Submit.
        task();
    }
}
