// A PNG image's data, filtered and compressed in strips on the run's
// helper threads, as one standard zlib stream, pigz's way: each strip is
// deflated on its own (by libdeflate, as a piece of the stream), every one
// but the last ends at a byte boundary, and the Adler-32 checks of the
// strips are combined. Strips come out in order, as IDAT chunks.
#pragma once

#include "formats/ordered_strips.h"
#include "values/host_error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class WorkerPool;

// One strip's work: its rows, raw, after the row above them that its first
// row's filter needs.
struct IdatStrip {
    std::vector<uint8_t> rows; // the row above (none for the first strip), then the strip's own
    size_t rowBytes = 0, pixelBytes = 0;
    size_t contextRows = 0, ownRows = 0; // contextRows: 0 or 1
    size_t index = 0;                    // of the strip in the image, from 0
    bool last = false;
};

class ParallelIdat {
public:
    // Filters and compresses rows of rowBytes (pixelBytes a pixel) at
    // level (libdeflate's: 0 to 12), and hands the stream to writeChunk an IDAT chunk at a time.
    using ChunkWriter = std::function<std::optional<Failure>(const uint8_t *, size_t)>;
    // Turns a strip into raw deflate data and its Adler-32; false on failure.
    using Compressor = std::function<bool(const IdatStrip &, int level, std::vector<uint8_t> *out,
                                          uint32_t *adler)>;
    ParallelIdat(size_t rowBytes, size_t pixelBytes, uint32_t height, int level, WorkerPool &pool,
                 ChunkWriter writeChunk, Compressor compress = CompressStrip);
    ParallelIdat(const ParallelIdat &) = delete;
    ParallelIdat &operator=(const ParallelIdat &) = delete;

    // Rows in the order of the image, already in PNG's channel order.
    std::optional<Failure> AddRow(const uint8_t *row);
    // After the last row: writes what is left, ending the stream.
    std::optional<Failure> Finish();

    static bool CompressStrip(const IdatStrip &strip, int level, std::vector<uint8_t> *out,
                              uint32_t *adler);

private:
    std::optional<Failure> Submit(bool last);
    std::optional<Failure> WriteStrip(CompressedStrip &strip);

    const size_t rowBytes_, pixelBytes_, rowsPerStrip_;
    const uint32_t height_;
    const int level_;
    ChunkWriter writeChunk_;
    Compressor compress_;
    std::vector<uint8_t> rows_;    // the strip being gathered, after its context
    std::vector<uint8_t> context_; // the last row of the strip before
    size_t gathered_ = 0;
    uint32_t added_ = 0;
    size_t submitted_ = 0; // strips
    bool started_ = false;
    uint32_t adler_ = 1;
    OrderedStrips strips_; // last: its strips in flight use the members above
};
