/*
 * Blends the rows a module stores with the rows it fetched, by a percentage. keeping_ copies each
 * row it reads onto the back of kept_, and blending_ takes the front one for each row written. The
 * two pair up by order alone, so rows must be stored in the order they were fetched.
 */
#include "run/partial_strength.h"

#include "partial_tone.h"

PartialStrength::PartialStrength(ImageSource &source, ImageSink &sink, int percent)
    : keeping_(source, kept_), blending_(sink, kept_, percent) {}

PartialStrength::KeepingSource::KeepingSource(ImageSource &source,
                                              std::deque<std::vector<uint8_t>> &kept)
    : source_(source), kept_(kept) {
    width_ = source.Width();
    height_ = source.Height();
    channels_ = source.Channels();
    metadata_ = source.Metadata();
}

std::optional<Failure> PartialStrength::KeepingSource::Start(uint64_t memoryLimit) {
    auto failed = source_.Start(memoryLimit);
    metadata_ = source_.Metadata();
    return failed;
}

std::optional<Failure> PartialStrength::KeepingSource::ReadRow(uint8_t *row) {
    if (auto failed = source_.ReadRow(row))
        return failed;
    const size_t bytes = static_cast<size_t>(width_) * static_cast<size_t>(channels_);
    // Only rows fetched and not yet stored are held: after 5 fetches and 2 stores, 3 remain.
    kept_.emplace_back(row, row + bytes);
    return std::nullopt;
}

std::optional<Failure> PartialStrength::BlendingSink::WriteRow(const uint8_t *row) {
    // Tested first, since front() on an empty deque is undefined.
    if (kept_.empty())
        return Failure{HostError::PluginFailed, "a row was stored before it was fetched"};
    const std::vector<uint8_t> &original = kept_.front();
    blended_.resize(original.size());
    // alpha too: the module leaves it as it was, so it blends to itself
    for (size_t i = 0; i < original.size(); ++i)
        blended_[i] = PartialTone(original[i], row[i], percent_);
    kept_.pop_front();
    return sink_.WriteRow(blended_.data());
}
