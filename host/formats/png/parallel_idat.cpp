/*
 * Gathers rows into strips, has them filtered and deflated on the pool, and writes the results as
 * one zlib stream. AddRow fills a strip and Submit sends it off with a copy of the row above it,
 * so no job waits for another. OrderedStrips calls WriteStrip in image order on the thread that
 * adds rows, which is why started_ and adler_ need no lock. That also means a failure in one strip
 * may be reported by a later AddRow or by Finish.
 */
#include "formats/png/parallel_idat.h"

#include "formats/png/deflate_piece.h"
#include "formats/png/png_row_filter.h"
#include "formats/thread_compressor.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace {

// Filtered data a strip, about: enough that a strip loses little by not
// reaching back into the one before (0.1 % against one stream), and that
// a photo makes dozens of them.
constexpr size_t StripBytes = 256u << 10;

// The second header byte: level bits on top, then what makes both bytes a multiple of 31. Level 6
// gives 0x80; 0x7880 = 30848 leaves 3, so 28 is added, making 0x9C. At most 30 is added, so bit 5,
// the preset dictionary flag, stays clear.
uint8_t ZlibLevelFlags(int level) {
    const uint8_t method = 0x78; // deflate, 32 KiB window
    const auto levelBits = static_cast<uint8_t>((level < 2    ? 0
                                                 : level < 6  ? 1
                                                 : level == 6 ? 2
                                                              : 3)
                                                << 6);
    const unsigned remainder = (method * 256u + levelBits) % 31;
    return static_cast<uint8_t>(levelBits + (remainder ? 31 - remainder : 0));
}

} // namespace

// Rows of 3000 bytes take 3001 with their filter byte, so a strip holds 262144 / 3001 = 87, and
// 200 rows make strips of 87, 87 and 26.
ParallelIdat::ParallelIdat(size_t rowBytes, size_t pixelBytes, uint32_t height, int level,
                           WorkerPool &pool, ChunkWriter writeChunk, Compressor compress)
    : rowBytes_(rowBytes), pixelBytes_(pixelBytes),
      rowsPerStrip_(std::max<size_t>(1, StripBytes / (rowBytes + 1))), height_(height),
      level_(level), writeChunk_(std::move(writeChunk)), compress_(std::move(compress)),
      strips_(pool, rowsPerStrip_ * rowBytes_,
              [this](CompressedStrip &strip) { return WriteStrip(strip); }) {
    rows_.reserve(rowsPerStrip_ * rowBytes_);
}

// Runs on a helper thread and is static: it works from the strip alone, with that thread's own
// compressor.
bool ParallelIdat::CompressStrip(const IdatStrip &strip, int level, std::vector<uint8_t> *out,
                                 uint32_t *adler) {
    std::vector<uint8_t> filtered;
    filtered.reserve(strip.ownRows * (strip.rowBytes + 1));
    // the image's first row is filtered against a row of zeros
    const std::vector<uint8_t> zeros(strip.contextRows == 0 ? strip.rowBytes : 0, 0);
    // Starts past the context row, which is there to filter against and was output by the strip
    // before.
    for (size_t r = strip.contextRows; r < strip.contextRows + strip.ownRows; ++r) {
        const uint8_t *row = strip.rows.data() + r * strip.rowBytes;
        FilterPngRow(row, r == 0 ? zeros.data() : row - strip.rowBytes, strip.rowBytes,
                     strip.pixelBytes, &filtered);
    }
    libdeflate_compressor *compressor = ThreadCompressor(level);
    *adler = libdeflate_adler32(1, filtered.data(), filtered.size());
    return compressor &&
           DeflatePiece(compressor, filtered.data(), filtered.size(), strip.last, out);
}

std::optional<Failure> ParallelIdat::AddRow(const uint8_t *row) {
    rows_.insert(rows_.end(), row, row + rowBytes_);
    ++added_;
    // The last row submits whatever is gathered, full strip or not, so exactly one strip is marked
    // last and no empty one follows it.
    if (++gathered_ == rowsPerStrip_ || added_ == height_)
        return Submit(added_ == height_);
    return std::nullopt;
}

std::optional<Failure> ParallelIdat::Submit(bool last) {
    auto job = std::make_shared<IdatStrip>();
    job->rowBytes = rowBytes_;
    job->pixelBytes = pixelBytes_;
    job->contextRows = context_.size() / rowBytes_;
    job->ownRows = gathered_;
    job->index = submitted_++;
    job->last = last;
    job->rows = context_;
    job->rows.insert(job->rows.end(), rows_.begin(), rows_.end());
    // Taken only after the job has copied the old context. It holds raw bytes, as PNG filters
    // refer to the unfiltered row above.
    context_.assign(job->rows.end() - static_cast<ptrdiff_t>(rowBytes_), job->rows.end());
    rows_.clear();
    gathered_ = 0;
    // The job is shared because std::function must be copyable. Add may block here while earlier
    // strips are compressed and written.
    return strips_.Add([this, job](CompressedStrip *strip) {
        strip->sourceBytes = job->ownRows * (rowBytes_ + 1);
        return compress_(*job, level_, &strip->bytes, &strip->check);
    });
}

std::optional<Failure> ParallelIdat::WriteStrip(CompressedStrip &strip) {
    std::vector<uint8_t> &chunk = strip.bytes;
    if (!started_) { // the zlib header before the first strip's deflate data
        chunk.insert(chunk.begin(), {0x78, ZlibLevelFlags(level_)});
        started_ = true;
    }
    // Combining needs the length of the data behind the second check, filter bytes included: 87
    // rows of 3001 bytes count as 261087.
    adler_ = static_cast<uint32_t>(
        adler32_combine(adler_, strip.check, static_cast<z_off_t>(strip.sourceBytes)));
    return writeChunk_(chunk.data(), chunk.size());
}

// Call it once all height_ rows are added, since only the last of them ends the deflate data. The
// Adler-32 goes high byte first, in an IDAT chunk of its own.
std::optional<Failure> ParallelIdat::Finish() {
    if (auto failed = strips_.Finish())
        return failed;
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24),
                                static_cast<uint8_t>(adler_ >> 16),
                                static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    return writeChunk_(trailer, sizeof trailer);
}
