/*
 * Blends each row the module stores with the row fetched in its place. Reading through the keeping
 * source copies each fetched row into a shared ring, and writing through the blending sink takes
 * the oldest copy out, so the nth row stored meets the nth fetched. A store with no fetched row
 * waiting fails.
 */
#include "run/steps/partial_strength.h"

#include "partial_tone.h"

#include <algorithm>
#include <cstring>

PartialStrength::PartialStrength(ImageSource &source, ImageSink &sink, int percent)
    : kept_(static_cast<size_t>(source.Width()) * static_cast<size_t>(source.Channels())),
      keeping_(source, kept_), blending_(sink, kept_, percent) {}

uint8_t *PartialStrength::KeptRows::Newest() {
    if (count_ == rows_.size()) {
        // the ring grows, its oldest row first again
        std::rotate(rows_.begin(), rows_.begin() + static_cast<ptrdiff_t>(first_), rows_.end());
        first_ = 0;
        rows_.emplace_back(rowBytes_);
    }
    // With three buffers, first_ at 2 and two rows held, the new row goes to (2 + 2) % 3 = 1.
    return rows_[(first_ + count_++) % rows_.size()].data();
}

void PartialStrength::KeptRows::DropOldest() {
    first_ = (first_ + 1) % rows_.size();
    --count_;
}

PartialStrength::KeepingSource::KeepingSource(ImageSource &source, KeptRows &kept)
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
    // Copied only after a successful read, so that a failed one leaves no row in the ring.
    std::memcpy(kept_.Newest(), row, kept_.RowBytes());
    return std::nullopt;
}

std::optional<Failure> PartialStrength::BlendingSink::WriteRow(const uint8_t *row) {
    const uint8_t *original = kept_.Oldest();
    if (!original)
        return Failure{HostError::PluginFailed, "a row was stored before it was fetched"};
    blended_.resize(kept_.RowBytes());
    // alpha too: the module leaves it as it was, so it blends to itself
    for (size_t i = 0; i < blended_.size(); ++i)
        blended_[i] = PartialTone(original[i], row[i], percent_);
    // Dropped only once blended, since Newest may then hand the same buffer out again.
    kept_.DropOldest();
    return sink_.WriteRow(blended_.data());
}
