// Strips of an image compressed on the pool's helper threads and handed
// on in the order of the image while later ones are still being
// compressed. Only so many are in flight: the pool's threads are shared
// among the images being encoded at once, each keeping two at least, so a
// batch holds about two strips a thread while a file left alone at the
// end of a batch gets every thread.
#pragma once

#include "threads/worker_pool.h"
#include "values/host_error.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct CompressedStrip {
    std::vector<uint8_t> bytes;
    uint32_t check = 1;     // what the format sums its data with, if it does
    size_t sourceBytes = 0; // of the data compressed
};

class OrderedStrips {
public:
    // Fills the strip on a helper thread; false when it could not.
    using Compress = std::function<bool(CompressedStrip *)>;
    // Takes each strip on, in order, on the thread that adds them.
    using Write = std::function<std::optional<Failure>(CompressedStrip &)>;

    // stripBytes: about what one strip holds before compression.
    OrderedStrips(WorkerPool &pool, size_t stripBytes, Write write);
    ~OrderedStrips(); // waits for the strips in flight
    OrderedStrips(const OrderedStrips &) = delete;
    OrderedStrips &operator=(const OrderedStrips &) = delete;

    // Starts the next strip, then writes those done at the front, waiting
    // while too many are in flight.
    std::optional<Failure> Add(Compress compress);
    // Waits for every strip and writes them.
    std::optional<Failure> Finish() { return WriteDone(0); }

private:
    struct Pending {
        CompressedStrip strip;
        bool done = false, failed = false;
    };
    size_t InFlightLimit() const;
    std::optional<Failure> WriteDone(size_t keepInFlight);

    WorkerPool &pool_;
    WorkerPool::Share share_; // of the pool's threads, among the images encoded at once
    const size_t stripBytes_;
    Write write_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Pending>> pending_;
};
