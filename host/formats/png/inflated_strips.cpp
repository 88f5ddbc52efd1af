/*
 * Passes strips from an inflating thread to one reader through a ring of buffers. Strip n lives in
 * buffer n % Slots; inflated_ tells the reader what is ready and released_ tells the thread what
 * it may overwrite, both under mutex_. The buffers themselves are filled without the lock, as the
 * counters keep the two sides on different slots.
 */
#include "formats/png/inflated_strips.h"

#include <algorithm>
#include <system_error>
#include <cstdio>

// The strip count rounds up: 1000 rows at 349 a strip give (1000 + 348) / 349 = 3, the last of 302
// rows. The buffers are sized before the thread starts, which writes to them at once.
InflatedStrips::InflatedStrips(IdatInflater &inflater, size_t rowBytes, uint32_t rows,
                               size_t stripRows, size_t spareBytes)
    : inflater_(inflater), rowBytes_(rowBytes), rows_(rows), stripRows_(stripRows),
      strips_((uint64_t{rows} + stripRows - 1) / stripRows) {
    for (std::vector<uint8_t> &buffer : buffers_)
        buffer.resize(stripRows * rowBytes + spareBytes);
    try {
        thread_ = std::thread([this] { InflateAll(); });
    } catch (const std::system_error &) {
        // no thread to spare: each strip is inflated when it is asked for
    }
}

InflatedStrips::~InflatedStrips() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, or the thread could miss it between testing its condition and going
        // to sleep. A strip already being inflated is completed first.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

size_t InflatedStrips::RowsOf(uint64_t strip) const {
    return static_cast<size_t>(std::min<uint64_t>(stripRows_, rows_ - strip * stripRows_));
}

bool InflatedStrips::InflateStrip(uint64_t strip) {
    return inflater_.Inflate(buffers_[strip % Slots].data(), RowsOf(strip) * rowBytes_);
}

void InflatedStrips::InflateAll() {
    for (uint64_t strip = 0; strip < strips_; ++strip) {
        {
            // the slot is free once the strip Slots before it is done with
            std::unique_lock<std::mutex> lock(mutex_);
            // Strips 0 to 2 start freely; strip 3 reuses the buffer of strip 0 and waits until
            // Next is called for strip 1.
            changed_.wait(lock, [&] { return stopping_ || strip < released_ + Slots; });
            if (stopping_)
                return;
        }
        const bool inflated = InflateStrip(strip);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = !inflated;
            inflated_ += inflated ? 1 : 0;
        }
        changed_.notify_all();
        if (!inflated)
            return;
    }
}

const uint8_t *InflatedStrips::Next(size_t *rows) {
    if (taken_ >= strips_)
        return nullptr;
    if (!thread_.joinable()) {
        if (!InflateStrip(taken_))
            return nullptr;
        ++inflated_;
    } else {
        std::unique_lock<std::mutex> lock(mutex_);
        // asking for the next strip is done with the one before it
        released_ = taken_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return failed_ || inflated_ > taken_; });
        // Strips inflated before a failure are still handed out; only the one that failed gives
        // null.
        if (inflated_ <= taken_)
            return nullptr;
    }
    *rows = RowsOf(taken_);
    return buffers_[taken_++ % Slots].data();
}

bool InflatedStrips::Finish() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Lets the thread run through the remaining strips without waiting for the reader, so
            // a pointer from Next no longer holds.
            released_ = strips_;
        }
        changed_.notify_all();
        thread_.join();
    }
    return !failed_ && inflated_ == strips_;
}
