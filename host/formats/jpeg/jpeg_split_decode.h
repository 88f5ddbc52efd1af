// A baseline JPEG decoded on the pool's threads, its pixels those of
// libjpeg's serial decode bit for bit. Where the MCU rows begin is found
// by walkers over parts of the data (jpeg_mcu_rows.h); the image is then
// cut into bands of whole MCU rows, each made a JPEG of its own
// (jpeg_band_file.h) that libjpeg decodes on a thread of its own. Where
// chroma is upsampled between rows, each band carries an MCU row of the
// neighbouring bands above and below, decoded and dropped, so that its
// edge rows are made from the rows the serial decode makes them from.
#pragma once

#include "values/host_error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class WorkerPool;

struct JpegSplit {
    size_t walkers;       // parts the data is cut into to find the MCU rows
    uint32_t bandMcuRows; // of a band, the rows carried from its neighbours not counted
    size_t bandsInFlight; // decoded ahead of the rows handed out
};

class SplitJpegDecode {
public:
    // None where file is not one this decodes as the serial decode does:
    // anything but one interleaved baseline Huffman scan of 8-bit samples,
    // grey or in three components whose chroma is not subsampled more than
    // 2 × 2, without restart markers, straight before EOI; or damaged data,
    // data the walkers cannot fall into step in, or more MCUs than their
    // records may hold beside the budget. Fewer bands are in flight than
    // split asks where they would hold more. syncBits as for
    // FindMcuRowStarts.
    static std::unique_ptr<SplitJpegDecode> Open(std::vector<uint8_t> file, WorkerPool &pool,
                                                 const JpegSplit &split,
                                                 std::vector<uint64_t> *syncBits = nullptr);
    ~SplitJpegDecode();
    SplitJpegDecode(const SplitJpegDecode &) = delete;
    SplitJpegDecode &operator=(const SplitJpegDecode &) = delete;

    // The next row, blue, green, red, as the serial decode gives it.
    std::optional<Failure> ReadRow(uint8_t *row);

    struct Plan;
    struct Band;

private:
    SplitJpegDecode(std::shared_ptr<const Plan> plan, WorkerPool &pool, size_t inFlight);
    void Submit();

    std::shared_ptr<const Plan> plan_;
    WorkerPool &pool_;
    const size_t inFlight_;
    size_t nextBand_ = 0;
    std::vector<std::shared_ptr<Band>> bands_; // in flight, the front first
    size_t rowInFront_ = 0;
    struct Waiting;
    std::shared_ptr<Waiting> waiting_;
};
