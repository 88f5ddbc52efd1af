// A decoder that hands out an image one row at a time, so that memory grows
// with the width of the image and not its area.
#pragma once

#include "values/host_error.h"
#include "formats/image_metadata.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

class WorkerPool;

class ImageSource {
public:
    virtual ~ImageSource() = default;

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // 3: blue, green, red; 4: blue, green, red, alpha.
    int Channels() const { return channels_; }
    const ImageMetadata &Metadata() const { return metadata_; }
    // The images in the file, pages or frames, and what a message calls them.
    int Pages() const { return pages_; }
    const char *PageNoun() const { return pageNoun_; }

    // Before Start, or after Finish for a format that holds pages: makes
    // page (from 1) the one that is read next, its header and metadata in
    // place of those before.
    virtual std::optional<Failure> TurnTo(int page) {
        (void)page;
        return std::nullopt;
    }

    // Before Start: a decoder that can split its work hands it to pool.
    virtual void LendThreads(WorkerPool &pool) { (void)pool; }

    // What decoding must hold at once beyond a few rows: the whole image
    // for formats that cannot stream this file, otherwise 0.
    virtual uint64_t WholeImageBytes() const = 0;
    // Begins decoding, within memoryLimit bytes where the decoder lets
    // itself be limited. Then the rows may be read.
    virtual std::optional<Failure> Start(uint64_t memoryLimit) = 0;
    // Decodes the next row into row, Width() * Channels() bytes.
    virtual std::optional<Failure> ReadRow(uint8_t *row) = 0;
    // After the last row: checks that the file ends as it should.
    virtual std::optional<Failure> Finish() = 0;

protected:
    int32_t width_ = 0, height_ = 0;
    int channels_ = 3;
    int pages_ = 1;
    const char *pageNoun_ = "pages";
    ImageMetadata metadata_;
};
