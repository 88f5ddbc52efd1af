// Toning at part strength, done by the host so that the module stays exact:
// each row is kept aside on its way to the module, and the row the module
// stores is weighed against it, channel by channel, before the encoder
// takes it.
#pragma once

#include "formats/image_sink.h"
#include "formats/image_source.h"

#include <vector>

class PartialStrength {
public:
    // source and sink must outlive this; percent is 0 .. 100.
    PartialStrength(ImageSource &source, ImageSink &sink, int percent);

    // What the module reads from and writes to in place of source and sink.
    ImageSource &Source() { return keeping_; }
    ImageSink &Sink() { return blending_; }

private:
    // The rows fetched and not yet stored, oldest first: one, for a module
    // that stores each row before it fetches the next. Their buffers are
    // kept for the rows after them, so that a row costs no allocation.
    class KeptRows {
    public:
        explicit KeptRows(size_t rowBytes) : rowBytes_(rowBytes) {}
        uint8_t *Newest(); // a buffer for the row fetched next
        const uint8_t *Oldest() const { return count_ ? rows_[first_].data() : nullptr; }
        void DropOldest();
        size_t RowBytes() const { return rowBytes_; }

    private:
        const size_t rowBytes_;
        std::vector<std::vector<uint8_t>> rows_; // a ring
        size_t first_ = 0, count_ = 0;
    };

    class KeepingSource final : public ImageSource {
    public:
        KeepingSource(ImageSource &source, KeptRows &kept);
        uint64_t WholeImageBytes() const override { return source_.WholeImageBytes(); }
        std::optional<Failure> Start(uint64_t memoryLimit) override;
        std::optional<Failure> ReadRow(uint8_t *row) override;
        std::optional<Failure> Finish() override { return source_.Finish(); }

    private:
        ImageSource &source_;
        KeptRows &kept_;
    };

    class BlendingSink final : public ImageSink {
    public:
        BlendingSink(ImageSink &sink, KeptRows &kept, int percent)
            : sink_(sink), kept_(kept), percent_(percent) {}
        std::optional<Failure> WriteRow(const uint8_t *row) override;
        std::optional<Failure> Finish(const ImageMetadata &metadata) override {
            return sink_.Finish(metadata);
        }

    private:
        ImageSink &sink_;
        KeptRows &kept_;
        int percent_;
        std::vector<uint8_t> blended_;
    };

    KeptRows kept_;
    KeepingSource keeping_;
    BlendingSink blending_;
};
