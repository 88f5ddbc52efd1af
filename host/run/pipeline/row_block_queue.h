// Rows handed from one thread to another in blocks: a lock and a wake-up
// cost the same for a row of one pixel as for one of thousands, so they
// are paid once a block of rows sized in bytes, and an image one pixel
// wide costs about what a square one of its pixels does. One producer and
// one consumer, each taking its rows one at a time.
#pragma once

#include "values/host_error.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class RowBlockQueue {
public:
    // Rows of up to rowBytes, of an image of height rows: blocks of about
    // BlockBytes, a row at least and never more rows than the image has.
    RowBlockQueue(size_t rowBytes, int32_t height);
    RowBlockQueue(const RowBlockQueue &) = delete;
    RowBlockQueue &operator=(const RowBlockQueue &) = delete;

    static constexpr size_t BlockBytes = size_t{64} << 10;
    size_t RowsPerBlock() const { return rowsPerBlock_; }
    size_t Blocks() const { return blocks_.size(); }

    // The producer's side. The row to fill next, waiting for a free block
    // when a new one is begun; null once stopped.
    uint8_t *FreeRow() {
        if (stopped_.load(std::memory_order_relaxed) || !filling_)
            return FreeRowOfNewBlock();
        return filling_->bytes.data() + filled_ * rowBytes_;
    }
    // The row from FreeRow filled; a block full goes to the consumer.
    void RowFilled() {
        if (++filled_ == rowsPerBlock_)
            HandOver();
    }
    // Gives the consumer the rows filled of a block begun, as at the end of
    // an image or before a failure is told.
    void HandOver();
    // Waits until the consumer has used every row handed over, or failed.
    void Drained();

    // The consumer's side. The oldest row handed over, waiting for one;
    // null once stopped with none left.
    const uint8_t *NextRow() {
        if (!reading_)
            return NextRowOfNewBlock();
        return reading_->bytes.data() + used_ * rowBytes_;
    }
    // The row from NextRow used; a block used up goes back to the producer.
    void RowUsed() {
        if (++used_ == reading_->rows)
            GiveBack();
    }

    // Ends both sides; the first failure given is kept. Rows handed over
    // before are still had from NextRow.
    void Stop(std::optional<Failure> failure = std::nullopt);
    std::optional<Failure> Failed();

private:
    // What a row costs only once a block: the lock, the wait, the wake-up.
    uint8_t *FreeRowOfNewBlock();
    const uint8_t *NextRowOfNewBlock();
    void GiveBack();

    struct Block {
        std::vector<uint8_t> bytes;
        size_t rows = 0; // handed over
    };

    const size_t rowBytes_, rowsPerBlock_;
    std::vector<Block> blocks_;
    // under the mutex: the ring's blocks handed over and not used up
    size_t first_ = 0, count_ = 0;
    std::optional<Failure> failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // read by the producer at every row, so that it stops within a block
    std::atomic<bool> stopped_{false};
    // Each side's own, on cache lines apart from the other's: the block
    // the producer fills and its rows filled, the block the consumer reads
    // and its rows used. Sharing a line would cost a miss a row.
    static constexpr size_t CacheLine = 64;
    alignas(CacheLine) Block *filling_ = nullptr;
    size_t filled_ = 0;
    alignas(CacheLine) Block *reading_ = nullptr;
    size_t used_ = 0;
};
