#include "formats/ordered_strips.h"
#include "values/uncounted_memory.h"

#include <algorithm>
#include <new>

OrderedStrips::OrderedStrips(WorkerPool &pool, size_t stripBytes, Write write)
    : pool_(pool), share_(pool), stripBytes_(stripBytes), write_(std::move(write)) {}

OrderedStrips::~OrderedStrips() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] {
        return std::all_of(pending_.begin(), pending_.end(),
                           [](const std::shared_ptr<Pending> &strip) { return strip->done; });
    });
}

// Strips are a row at least, and rows of a hostile file can be hundreds
// of MiB: no more strips than fit in 64 MiB, one at least.
size_t OrderedStrips::InFlightLimit() const {
    constexpr size_t MostBytes = UncountedStructureBytes;
    const size_t shared =
        std::max<size_t>(2, (pool_.Threads() + 1) / std::max<size_t>(1, pool_.Sharers()));
    return std::max<size_t>(1, std::min(shared, MostBytes / (stripBytes_ + 1)));
}

std::optional<Failure> OrderedStrips::Add(Compress compress) {
    auto result = std::make_shared<Pending>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(result);
    }
    auto settle = [this, result](bool compressed) {
        std::lock_guard<std::mutex> lock(mutex_);
        result->done = true;
        result->failed = !compressed;
        // under the lock, so that the destructor cannot free the condition
        // while this thread still signals it
        finished_.notify_all();
    };
    try {
        pool_.Submit([compress = std::move(compress), result, settle] {
            bool compressed = false;
            try {
                compressed = compress(&result->strip);
            } catch (const std::bad_alloc &) {
            }
            settle(compressed);
        });
    } catch (const std::bad_alloc &) {
        // never queued, so no helper will ever settle it for the destructor
        settle(false);
        return Failure{HostError::OutOfMemory, ""};
    }
    return WriteDone(InFlightLimit());
}

std::optional<Failure> OrderedStrips::WriteDone(size_t keepInFlight) {
    for (;;) {
        std::shared_ptr<Pending> front;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (pending_.empty())
                return std::nullopt;
            if (!pending_.front()->done) {
                if (pending_.size() <= keepInFlight)
                    return std::nullopt;
                finished_.wait(lock, [this] { return pending_.front()->done; });
            }
            front = pending_.front();
            pending_.pop_front();
        }
        if (front->failed)
            return Failure{HostError::CannotWrite, "a strip of the image could not be compressed"};
        if (auto failed = write_(front->strip))
            return failed;
    }
}
