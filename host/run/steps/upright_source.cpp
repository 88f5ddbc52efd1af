/*
 * Turns an image by decoding it whole and then picking each output pixel from its stored place.
 * Start must come first: it reads every row of the wrapped source, finishes that source and takes
 * its final metadata. ReadRow then only copies from memory, top row first, with nextRow_ telling
 * the mapping which row is due.
 */
#include "run/steps/upright_source.h"

#include "run/steps/upright_metadata.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

class UprightSource final : public ImageSource {
public:
    UprightSource(std::unique_ptr<ImageSource> source, uint16_t orientation)
        : source_(std::move(source)), orientation_(orientation) {
        // Orientations 5 to 8 swap the sides: 6000 x 4000 stored is shown as 4000 x 6000.
        const bool quarterTurn = orientation >= 5;
        width_ = quarterTurn ? source_->Height() : source_->Width();
        height_ = quarterTurn ? source_->Width() : source_->Height();
        channels_ = source_->Channels();
        metadata_ = source_->Metadata();
        MarkUpright(&metadata_);
    }

    uint64_t WholeImageBytes() const override { return source_->WholeImageBytes() + StoredBytes(); }
    std::optional<Failure> Start(uint64_t memoryLimit) override;
    std::optional<Failure> ReadRow(uint8_t *row) override;
    std::optional<Failure> Finish() override { return std::nullopt; }

private:
    uint64_t StoredBytes() const {
        // Widened before multiplying, as 40000 x 40000 x 4 bytes would overflow 32 bits.
        return uint64_t{static_cast<uint32_t>(width_)} * static_cast<uint32_t>(height_) *
               static_cast<uint32_t>(channels_);
    }
    // Where pixel x of the next row is stored, as a pixel index.
    size_t StoredPixel(int32_t x) const;

    std::unique_ptr<ImageSource> source_;
    uint16_t orientation_;
    std::vector<uint8_t> stored_;
    int32_t nextRow_ = 0;
};

std::optional<Failure> UprightSource::Start(uint64_t memoryLimit) {
    if (auto failed = source_->Start(memoryLimit - StoredBytes()))
        return failed;
    try {
        stored_.resize(StoredBytes());
    } catch (const std::bad_alloc &) {
        return Failure{HostError::OutOfMemory, ""};
    }
    // The stored row's length, so from the source's width: width_ is its height after a quarter
    // turn.
    const size_t rowBytes = static_cast<size_t>(source_->Width()) * static_cast<size_t>(channels_);
    for (int32_t y = 0; y < source_->Height(); ++y)
        if (auto failed = source_->ReadRow(&stored_[static_cast<size_t>(y) * rowBytes]))
            return failed;
    // Finished here, the last row being read, which leaves nothing for this class's own Finish to
    // do.
    if (auto failed = source_->Finish())
        return failed;
    // what came after the image data, PNG chunks, is known only now
    metadata_ = source_->Metadata();
    // The fresh copy carries the stored orientation again, so the constructor's marking has to be
    // repeated.
    MarkUpright(&metadata_);
    return std::nullopt;
}

// EXIF's orientations name where the stored first row and column are
// shown: 2 mirrored, 3 turned half round, 4 flipped, 5 mirrored across
// the diagonal, 6 turned clockwise, 7 across the other diagonal, 8 turned
// anticlockwise.
size_t UprightSource::StoredPixel(int32_t x) const {
    // w and h are the stored sides, while x and y count in the shown image. With orientation 6 and
    // 3 x 2 pixels stored, shown pixel (0, 0) gives sx = 0, sy = 2 - 1 - 0 = 1, so index 1 * 3 + 0
    // = 3, the stored bottom left corner.
    const int32_t y = nextRow_, w = source_->Width(), h = source_->Height();
    int32_t sx = x, sy = y;
    switch (orientation_) {
    case 2:
        sx = w - 1 - x;
        break;
    case 3:
        sx = w - 1 - x, sy = h - 1 - y;
        break;
    case 4:
        sy = h - 1 - y;
        break;
    case 5:
        sx = y, sy = x;
        break;
    case 6:
        sx = y, sy = h - 1 - x;
        break;
    case 7:
        sx = w - 1 - y, sy = h - 1 - x;
        break;
    case 8:
        sx = w - 1 - y, sy = x;
        break;
    default:
        break;
    }
    return static_cast<size_t>(sy) * static_cast<size_t>(w) + static_cast<size_t>(sx);
}

std::optional<Failure> UprightSource::ReadRow(uint8_t *row) {
    const size_t step = static_cast<size_t>(channels_);
    for (int32_t x = 0; x < width_; ++x, row += step)
        std::memcpy(row, &stored_[StoredPixel(x) * step], step);
    // Moved on only after the whole row, as StoredPixel takes y from it.
    ++nextRow_;
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSource> Upright(std::unique_ptr<ImageSource> source) {
    // Taken before source is moved from, and handed on because the new source's own metadata says
    // 1.
    const uint16_t orientation = StoredOrientation(source->Metadata());
    if (orientation == 1)
        return source;
    return std::make_unique<UprightSource>(std::move(source), orientation);
}
