/*
 * Runs decoding and encoding on threads of their own, so that the caller can filter one row while
 * others are read and written. The source's worker fills a RowQueue that ReadRow empties; WriteRow
 * fills the sink's queue, which its worker empties. Rows are copied between queue and caller, and
 * a full or empty queue makes one side wait for the other. A worker's failure is kept in the queue
 * and returned from a later call. Finish joins the worker before it finishes the wrapped source or
 * sink. Where no thread can be started, the work is done on the caller's.
 */
#include "run/overlapped_codecs.h"
#include "values/caught_failure.h"
#include "values/uncounted_memory.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Rows a queue holds: 16, but no more than about 4 MiB or the image's
// height, so that a file claiming one enormous row costs one buffer, not
// 16.
size_t QueueRows(size_t rowBytes, int32_t height) {
    constexpr size_t MostRows = 16, MostBytes = UncountedBufferBytes;
    // A row of no bytes would divide by zero. With a limit of 4 MiB, rows of 1 MiB give 4 buffers,
    // and rows of 5 MiB give 0, which the max below raises to 1.
    const size_t fitting = rowBytes ? MostBytes / rowBytes : MostRows;
    return std::max<size_t>(
        1, std::min({MostRows, fitting, static_cast<size_t>(std::max<int32_t>(height, 1))}));
}

size_t RowBytes(const ImageShape &shape) {
    return static_cast<size_t>(shape.width) * static_cast<size_t>(shape.channels);
}

// A ring of row buffers between one producer and one consumer.
class RowQueue {
public:
    RowQueue(size_t rowBytes, int32_t height)
        : rows_(QueueRows(rowBytes, height), std::vector<uint8_t>(rowBytes)) {}

    // The next free buffer for the producer, or null once stopped.
    uint8_t *Free() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopped_ || count_ < rows_.size(); });
        // The slot after the filled ones, wrapping round: of 4 buffers with first_ 3 and count_ 2,
        // slots 3 and 0 are filled and (3 + 2) % 4 gives 1. The producer writes it without the
        // lock, since Next cannot hand it out until Filled counts it.
        return stopped_ ? nullptr : rows_[(first_ + count_) % rows_.size()].data();
    }
    void Filled() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    // The oldest filled buffer for the consumer, or null once stopped and empty.
    uint8_t *Next() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return count_ > 0 || stopped_; });
        // The count is tested rather than stopped_, so rows filled before a stop are still handed
        // out.
        return count_ > 0 ? rows_[first_].data() : nullptr;
    }
    // Gives the buffer from Next back to the producer, which may overwrite it at once; the
    // consumer must be done with it.
    void Used() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            first_ = (first_ + 1) % rows_.size();
            --count_;
        }
        changed_.notify_all();
    }
    void Stop(std::optional<Failure> failure = std::nullopt) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
            // The first failure stays; a later plain Stop, as from StopWorker, does not clear it.
            if (failure && !failure_)
                failure_ = std::move(failure);
        }
        changed_.notify_all();
    }
    std::optional<Failure> Failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }
    // Waits until the consumer has taken every row.
    void Drained() {
        std::unique_lock<std::mutex> lock(mutex_);
        // A consumer that failed takes no more rows, so waiting for the count alone would never
        // end.
        changed_.wait(lock, [this] { return count_ == 0 || failure_; });
    }

private:
    std::vector<std::vector<uint8_t>> rows_;
    size_t first_ = 0, count_ = 0;
    bool stopped_ = false;
    std::optional<Failure> failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// A stage's thread, where an exception would end the program: it fails
// the file instead.
template <typename Stage> void RunStage(RowQueue &queue, Stage stage) {
    try {
        stage();
    } catch (...) {
        queue.Stop(FailureOfCaughtException());
    }
}

// Ends the stage on the queue's other side, if it runs, and waits for it.
void StopWorker(RowQueue &queue, std::thread &worker) {
    if (!worker.joinable())
        return;
    // Stopped before the join, because a worker waiting in Free or Next would otherwise never
    // wake. Once joined the thread is no longer joinable, so the destructor's call after Finish
    // does nothing.
    queue.Stop();
    worker.join();
}

class AheadSource final : public ImageSource {
public:
    explicit AheadSource(ImageSource &source)
        : source_(source),
          queue_(static_cast<size_t>(source.Width()) * static_cast<size_t>(source.Channels()),
                 source.Height()) {
        width_ = source.Width();
        height_ = source.Height();
        channels_ = source.Channels();
        metadata_ = source.Metadata();
    }
    ~AheadSource() override { StopWorker(queue_, decoder_); }

    uint64_t WholeImageBytes() const override { return source_.WholeImageBytes(); }
    std::optional<Failure> Start(uint64_t memoryLimit) override {
        if (auto failed = source_.Start(memoryLimit))
            return failed;
        // Copied before the thread starts, so the caller reads this copy and not the source's
        // while rows are being decoded.
        metadata_ = source_.Metadata();
        try {
            decoder_ = std::thread([this] { RunStage(queue_, [this] { Decode(); }); });
        } catch (const std::system_error &) {
            // no thread to spare: rows are read when fetched
        }
        return std::nullopt;
    }
    std::optional<Failure> ReadRow(uint8_t *row) override {
        if (!decoder_.joinable())
            return source_.ReadRow(row);
        const uint8_t *next = queue_.Next();
        // Null comes only when the queue is stopped and empty, so good rows decoded ahead of a
        // failure are delivered before it is reported.
        if (!next)
            return queue_.Failed() ? queue_.Failed()
                                   : Failure{HostError::CorruptImage, "the image data ends early"};
        std::memcpy(row, next, static_cast<size_t>(width_) * static_cast<size_t>(channels_));
        queue_.Used();
        return std::nullopt;
    }
    std::optional<Failure> Finish() override {
        StopWorker(queue_, decoder_);
        if (auto failed = queue_.Failed())
            return failed;
        std::optional<Failure> finished = source_.Finish();
        // Taken again because finishing the source may add records that follow the image.
        metadata_ = source_.Metadata();
        return finished;
    }

private:
    void Decode() {
        for (int32_t y = 0; y < height_; ++y) {
            uint8_t *row = queue_.Free();
            if (!row)
                return;
            if (auto failed = source_.ReadRow(row)) {
                // The failed row is never counted as filled, so the consumer does not see its
                // buffer.
                queue_.Stop(std::move(failed));
                return;
            }
            queue_.Filled();
        }
    }

    ImageSource &source_;
    RowQueue queue_;
    std::thread decoder_;
};

class BehindSink final : public ImageSink {
public:
    // The buffers are sized for the largest shape, so a later, wider page fits the same queue;
    // rowBytes_ is the length of the current page's rows. A std::system_error from starting the
    // thread passes to WriteBehind.
    BehindSink(ImageSink &sink, const ImageShape &first, const ImageShape &largest)
        : sink_(sink), queue_(RowBytes(largest), largest.height), rowBytes_(RowBytes(first)) {
        encoder_ = std::thread([this] { RunStage(queue_, [this] { Encode(); }); });
    }
    ~BehindSink() override { StopWorker(queue_, encoder_); }

    std::optional<Failure> WriteRow(const uint8_t *row) override {
        uint8_t *slot = queue_.Free();
        // The failure may belong to an earlier row than the one being written, as the encoder runs
        // behind.
        if (!slot)
            return queue_.Failed();
        std::memcpy(slot, row, rowBytes_);
        queue_.Filled();
        return std::nullopt;
    }
    // The encoder waits on the empty queue meanwhile, so the sink is still
    // run on one thread at a time.
    std::optional<Failure> NextPage(const ImageShape &shape,
                                    const ImageMetadata &metadata) override {
        queue_.Drained();
        if (auto failed = queue_.Failed())
            return failed;
        rowBytes_ = RowBytes(shape);
        return sink_.NextPage(shape, metadata);
    }
    std::optional<Failure> Finish(const ImageMetadata &metadata) override {
        // The order matters: the rows are drained, then the stop makes Next return null and ends
        // Encode, and only after the join is the failure read and the sink finished on this
        // thread.
        queue_.Drained();
        StopWorker(queue_, encoder_);
        if (auto failed = queue_.Failed())
            return failed;
        return sink_.Finish(metadata);
    }

private:
    void Encode() {
        while (const uint8_t *row = queue_.Next()) {
            if (auto failed = sink_.WriteRow(row)) {
                queue_.Stop(std::move(failed));
                return;
            }
            // Called only after the sink has taken the row, so a count of zero in Drained means
            // that every queued row is written, not merely picked up.
            queue_.Used();
        }
    }

    ImageSink &sink_;
    RowQueue queue_;
    size_t rowBytes_;
    std::thread encoder_;
};

// Forwards to an encoder that runs on the caller's thread.
class DirectSink final : public ImageSink {
public:
    explicit DirectSink(ImageSink &sink) : sink_(sink) {}
    std::optional<Failure> WriteRow(const uint8_t *row) override { return sink_.WriteRow(row); }
    std::optional<Failure> NextPage(const ImageShape &shape,
                                    const ImageMetadata &metadata) override {
        return sink_.NextPage(shape, metadata);
    }
    std::optional<Failure> Finish(const ImageMetadata &metadata) override {
        return sink_.Finish(metadata);
    }

private:
    ImageSink &sink_;
};

} // namespace

std::unique_ptr<ImageSource> ReadAhead(ImageSource &source) {
    return std::make_unique<AheadSource>(source);
}

std::unique_ptr<ImageSink> WriteBehind(ImageSink &sink, const ImageShape &first,
                                       const ImageShape &largest) {
    try {
        return std::make_unique<BehindSink>(sink, first, largest);
    } catch (const std::system_error &) {
        // The thread failed to start before any row was queued, so the sink is still untouched and
        // can be driven directly.
        return std::make_unique<DirectSink>(sink);
    }
}
