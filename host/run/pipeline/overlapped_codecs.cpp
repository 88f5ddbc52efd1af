/*
 * Runs a decoder ahead of its reader and an encoder behind its writer, each on a worker thread
 * joined to the caller by a RowBlockQueue. The wrapped codec is called from the caller's thread
 * only before the worker starts, after it is joined or while it waits on an empty queue. A
 * worker's failure stops the queue and reaches the caller from a later row, page or Finish call.
 * Without a thread, both directions fall back to direct calls.
 */
#include "run/pipeline/overlapped_codecs.h"
#include "run/pipeline/row_block_queue.h"
#include "values/caught_failure.h"

#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// One byte per channel: 1000 pixels of 3 channels take 3000 bytes. Both factors are widened first,
// so the product is not computed in 32 bits.
size_t RowBytes(const ImageShape &shape) {
    return static_cast<size_t>(shape.width) * static_cast<size_t>(shape.channels);
}

// A stage's thread, where an exception would end the program: it fails
// the file instead.
template <typename Stage> void RunStage(RowBlockQueue &queue, Stage stage) {
    try {
        stage();
    } catch (...) {
        queue.Stop(FailureOfCaughtException());
    }
}

// Ends the stage on the queue's other side, if it runs, and waits for it.
void StopWorker(RowBlockQueue &queue, std::thread &worker) {
    // Not joinable when the thread never started or was already joined, so the destructor may call
    // this again after Finish.
    if (!worker.joinable())
        return;
    // Stopping comes before joining, as it wakes a worker waiting for a block, which would
    // otherwise never return.
    queue.Stop();
    worker.join();
}

class AheadSource final : public ImageSource {
public:
    explicit AheadSource(ImageSource &source)
        : source_(source),
          queue_(RowBytes({source.Width(), source.Height(), source.Channels()}), source.Height()) {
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
        metadata_ = source_.Metadata();
        try {
            // Started last, once the source has started and its metadata is copied, because from
            // here on the worker is the one calling source_.
            decoder_ = std::thread([this] { RunStage(queue_, [this] { Decode(); }); });
        } catch (const std::system_error &) {
            // no thread to spare: rows are read when fetched
        }
        return std::nullopt;
    }
    std::optional<Failure> ReadRow(uint8_t *row) override {
        // Callers ask for at most height_ rows: the decoder ends without stopping the queue, so
        // one row more would wait for a block that never comes.
        if (!decoder_.joinable())
            return source_.ReadRow(row);
        const uint8_t *next = queue_.NextRow();
        if (!next)
            return queue_.Failed() ? queue_.Failed()
                                   : Failure{HostError::CorruptImage, "the image data ends early"};
        std::memcpy(row, next, static_cast<size_t>(width_) * static_cast<size_t>(channels_));
        queue_.RowUsed();
        return std::nullopt;
    }
    std::optional<Failure> Finish() override {
        // May come before all rows were read; the decoder then ends at its next FreeRow, and
        // source_ is free for this thread once joined.
        StopWorker(queue_, decoder_);
        if (auto failed = queue_.Failed())
            return failed;
        std::optional<Failure> finished = source_.Finish();
        metadata_ = source_.Metadata();
        return finished;
    }

private:
    void Decode() {
        for (int32_t y = 0; y < height_; ++y) {
            uint8_t *row = queue_.FreeRow();
            if (!row)
                return;
            if (auto failed = source_.ReadRow(row)) {
                // the rows before the failure are the consumer's still
                queue_.HandOver();
                queue_.Stop(std::move(failed));
                return;
            }
            queue_.RowFilled();
        }
        // Hands over the last, part-filled block. With 64 rows to a block and 100 rows, RowFilled
        // passes on the first 64 and this the remaining 36.
        queue_.HandOver();
    }

    ImageSource &source_;
    RowBlockQueue queue_;
    std::thread decoder_;
};

class BehindSink final : public ImageSink {
public:
    BehindSink(ImageSink &sink, const ImageShape &first, const ImageShape &largest)
        : sink_(sink), queue_(RowBytes(largest), largest.height), rowBytes_(RowBytes(first)) {
        // Started in the constructor's body, when the queue and the other members exist. If no
        // thread can be had, the exception leaves the constructor with sink not yet written to.
        encoder_ = std::thread([this] { RunStage(queue_, [this] { Encode(); }); });
    }
    ~BehindSink() override { StopWorker(queue_, encoder_); }

    std::optional<Failure> WriteRow(const uint8_t *row) override {
        uint8_t *slot = queue_.FreeRow();
        if (!slot)
            return queue_.Failed();
        // Copies only the current page's row width; the slots keep the spacing of the largest
        // page, so a narrower page needs no new queue.
        std::memcpy(slot, row, rowBytes_);
        queue_.RowFilled();
        return std::nullopt;
    }
    // The encoder waits on the empty queue meanwhile, so the sink is still
    // run on one thread at a time.
    std::optional<Failure> NextPage(const ImageShape &shape,
                                    const ImageMetadata &metadata) override {
        queue_.HandOver();
        // A block is given back only after WriteRow has returned for its last row, so once drained
        // without failure the sink has every row of the page.
        queue_.Drained();
        if (auto failed = queue_.Failed())
            return failed;
        rowBytes_ = RowBytes(shape);
        return sink_.NextPage(shape, metadata);
    }
    std::optional<Failure> Finish(const ImageMetadata &metadata) override {
        queue_.HandOver();
        queue_.Drained();
        StopWorker(queue_, encoder_);
        if (auto failed = queue_.Failed())
            return failed;
        return sink_.Finish(metadata);
    }

private:
    void Encode() {
        // Ends when the queue is stopped and no block handed over remains.
        while (const uint8_t *row = queue_.NextRow()) {
            if (auto failed = sink_.WriteRow(row)) {
                // Also wakes a caller waiting in FreeRow or Drained, which then finds this
                // failure.
                queue_.Stop(std::move(failed));
                return;
            }
            queue_.RowUsed();
        }
    }

    ImageSink &sink_;
    RowBlockQueue queue_;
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
        return std::make_unique<DirectSink>(sink);
    }
}
