// A JPEG encoded in bands of whole MCU rows on the pool's threads. Each
// band is a JPEG of its own to libjpeg, with the same settings; its data,
// whose DC predictions begin at 0 as they do after a restart marker, is
// joined to the others behind restart markers, numbered in turn, under
// the first band's header with the whole height and a restart interval
// of one band's MCUs. Downsampling and the DCT read no pixel outside an
// MCU row, so each band's coefficients, and the decoded pixels, are those
// of the serial encode; only the markers between the bands differ.
#pragma once

#include "formats/ordered_strips.h"
#include "values/host_error.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <jpeglib.h>

class WorkerPool;

struct BandedJpegSetup {
    // After jpeg_set_defaults, with the size and colour space set, before
    // jpeg_start_compress: the rest, the same each call, on any thread.
    std::function<void(jpeg_compress_struct *)> configure;
    // After jpeg_start_compress, for the first band only: its markers.
    std::function<void(jpeg_compress_struct *)> markers;
};

struct JpegBands {
    uint32_t rows = 0;     // of pixels in a band, but the last
    uint32_t interval = 0; // the MCUs in a band
};

class BandedJpegWriter {
public:
    // Bands of about bandPixels for an image of width whose settings are
    // setup's: whole MCU rows whose MCUs one restart interval counts. None
    // where the settings make no single baseline scan of three components
    // with libjpeg's standard Huffman tables, which every band shares.
    static std::optional<JpegBands> BandsFor(uint32_t width, const BandedJpegSetup &setup,
                                             uint64_t bandPixels);

    BandedJpegWriter(FILE *file, WorkerPool &pool, uint32_t width, uint32_t height, JpegBands bands,
                     BandedJpegSetup setup);
    // width rows of blue, green, red
    std::optional<Failure> WriteRow(const uint8_t *row);
    std::optional<Failure> Finish();

private:
    std::optional<Failure> Submit();
    std::optional<Failure> Put(CompressedStrip &band);
    std::optional<Failure> PutBytes(const uint8_t *bytes, size_t size);

    FILE *file_;
    const uint32_t width_, height_;
    const JpegBands bands_;
    const std::shared_ptr<const BandedJpegSetup> setup_;
    uint32_t rowsTaken_ = 0, bandsSubmitted_ = 0, bandsPut_ = 0;
    std::vector<uint8_t> band_; // rows of the band being gathered
    OrderedStrips strips_;
};
