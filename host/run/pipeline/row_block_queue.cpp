#include "run/pipeline/row_block_queue.h"

#include "values/uncounted_memory.h"

#include <algorithm>
#include <utility>

namespace {

// A block of small rows is BlockBytes, a row larger than that a block on
// its own.
size_t RowsOfABlock(size_t rowBytes, int32_t height) {
    const size_t rows = rowBytes ? RowBlockQueue::BlockBytes / rowBytes : 1;
    return std::max<size_t>(1, std::min(rows, static_cast<size_t>(std::max<int32_t>(height, 1))));
}

// 16 blocks, enough for either side to run on while the other is slow a
// moment; but no more than about 4 MiB or than the image fills, so that a
// file claiming one enormous row costs one buffer, not 16.
size_t QueueBlocks(size_t blockBytes, size_t rowsPerBlock, int32_t height) {
    constexpr size_t MostBlocks = 16, MostBytes = UncountedBufferBytes;
    const size_t fitting = blockBytes ? MostBytes / blockBytes : MostBlocks;
    const size_t rows = static_cast<size_t>(std::max<int32_t>(height, 1));
    const size_t filled = (rows + rowsPerBlock - 1) / rowsPerBlock;
    return std::max<size_t>(1, std::min({MostBlocks, fitting, filled}));
}

} // namespace

RowBlockQueue::RowBlockQueue(size_t rowBytes, int32_t height)
    : rowBytes_(rowBytes), rowsPerBlock_(RowsOfABlock(rowBytes, height)),
      blocks_(QueueBlocks(rowBytes * rowsPerBlock_, rowsPerBlock_, height)) {
    for (Block &block : blocks_)
        block.bytes.resize(rowBytes_ * rowsPerBlock_);
}

uint8_t *RowBlockQueue::FreeRowOfNewBlock() {
    if (stopped_)
        return nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || count_ < blocks_.size(); });
    if (stopped_)
        return nullptr;
    filling_ = &blocks_[(first_ + count_) % blocks_.size()];
    filled_ = 0;
    return filling_->bytes.data();
}

void RowBlockQueue::HandOver() {
    if (!filling_ || filled_ == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        filling_->rows = filled_;
        ++count_;
    }
    changed_.notify_all();
    filling_ = nullptr;
}

void RowBlockQueue::Drained() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return count_ == 0 || failure_; });
}

const uint8_t *RowBlockQueue::NextRowOfNewBlock() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return count_ > 0 || stopped_; });
    if (count_ == 0)
        return nullptr;
    reading_ = &blocks_[first_];
    used_ = 0;
    return reading_->bytes.data();
}

void RowBlockQueue::GiveBack() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        first_ = (first_ + 1) % blocks_.size();
        --count_;
    }
    changed_.notify_all();
    reading_ = nullptr;
}

void RowBlockQueue::Stop(std::optional<Failure> failure) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        if (failure && !failure_)
            failure_ = std::move(failure);
    }
    changed_.notify_all();
}

std::optional<Failure> RowBlockQueue::Failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}
