/*
 * Forwards reading to a source held by reference, so that destroying the wrapper leaves the source
 * alive. The size is copied once, at construction, while the metadata is copied again after Start
 * and after Finish, because either may change it.
 */
#include "run/pipeline/non_owning_source.h"

namespace {

class NonOwningSource final : public ImageSource {
public:
    explicit NonOwningSource(ImageSource &source) : source_(source) {
        width_ = source.Width();
        height_ = source.Height();
        channels_ = source.Channels();
        metadata_ = source.Metadata();
    }

    uint64_t WholeImageBytes() const override { return source_.WholeImageBytes(); }
    std::optional<Failure> Start(uint64_t memoryLimit) override {
        std::optional<Failure> started = source_.Start(memoryLimit);
        // Copied whether or not Start failed, so the wrapper's metadata matches the source's in
        // both cases.
        metadata_ = source_.Metadata();
        return started;
    }
    std::optional<Failure> ReadRow(uint8_t *row) override { return source_.ReadRow(row); }
    // what comes after the image data, PNG chunks, is known only now
    std::optional<Failure> Finish() override {
        std::optional<Failure> finished = source_.Finish();
        metadata_ = source_.Metadata();
        return finished;
    }

private:
    ImageSource &source_;
};

} // namespace

std::unique_ptr<ImageSource> NonOwning(ImageSource &source) {
    return std::make_unique<NonOwningSource>(source);
}
