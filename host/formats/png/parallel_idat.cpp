#include "formats/png/parallel_idat.h"

#include "formats/png/deflate_piece.h"
#include "formats/png/png_row_filter.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Filtered data a strip, about: enough that a strip loses little by not
// reaching back into the one before (0.1 % against one stream), and that
// a photo makes dozens of them.
constexpr size_t StripBytes = 256u << 10;

struct FreeCompressor {
    void operator()(libdeflate_compressor *compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

// This thread's compressor for level, kept: a compressor is hundreds of
// KiB of match-finder tables, too much to allocate for every strip.
libdeflate_compressor *CompressorOf(int level) {
    thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor;
    thread_local int compressorLevel = -1;
    if (!compressor || compressorLevel != level) {
        compressor.reset(libdeflate_alloc_compressor(level));
        compressorLevel = level;
    }
    return compressor.get();
}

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

ParallelIdat::ParallelIdat(size_t rowBytes, size_t pixelBytes, uint32_t height, int level,
                           WorkerPool &pool, ChunkWriter writeChunk, Compressor compress)
    : rowBytes_(rowBytes), pixelBytes_(pixelBytes),
      rowsPerStrip_(std::max<size_t>(1, StripBytes / (rowBytes + 1))), height_(height),
      level_(level), pool_(pool), share_(pool), writeChunk_(std::move(writeChunk)),
      compress_(std::move(compress)) {
    rows_.reserve(rowsPerStrip_ * rowBytes_);
}

ParallelIdat::~ParallelIdat() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] {
        return std::all_of(pending_.begin(), pending_.end(),
                           [](const std::shared_ptr<Pending> &strip) { return strip->done; });
    });
}

// The pool's threads, and one strip being gathered, shared among the
// images being encoded at once, each keeping two at least: a batch holds
// about two strips a thread, not a thread's worth for every file, while a
// file left alone at the end of a batch gets every thread. Strips are a
// row at least, and rows of a hostile file can be hundreds of MiB: no
// more strips than fit in 64 MiB, one at least.
size_t ParallelIdat::InFlightLimit() const {
    constexpr size_t MostBytes = size_t{64} << 20;
    const size_t shared =
        std::max<size_t>(2, (pool_.Threads() + 1) / std::max<size_t>(1, pool_.Sharers()));
    return std::max<size_t>(1, std::min(shared, MostBytes / (rowsPerStrip_ * rowBytes_ + 1)));
}

bool ParallelIdat::CompressStrip(const IdatStrip &strip, int level, std::vector<uint8_t> *out,
                                 uint32_t *adler) {
    std::vector<uint8_t> filtered;
    filtered.reserve(strip.ownRows * (strip.rowBytes + 1));
    // the image's first row is filtered against a row of zeros
    const std::vector<uint8_t> zeros(strip.contextRows == 0 ? strip.rowBytes : 0, 0);
    for (size_t r = strip.contextRows; r < strip.contextRows + strip.ownRows; ++r) {
        const uint8_t *row = strip.rows.data() + r * strip.rowBytes;
        FilterPngRow(row, r == 0 ? zeros.data() : row - strip.rowBytes, strip.rowBytes,
                     strip.pixelBytes, &filtered);
    }
    libdeflate_compressor *compressor = CompressorOf(level);
    *adler = libdeflate_adler32(1, filtered.data(), filtered.size());
    return compressor &&
           DeflatePiece(compressor, filtered.data(), filtered.size(), strip.last, out);
}

std::optional<Failure> ParallelIdat::AddRow(const uint8_t *row) {
    rows_.insert(rows_.end(), row, row + rowBytes_);
    ++added_;
    if (++gathered_ == rowsPerStrip_ || added_ == height_)
        Submit(added_ == height_);
    return WriteDone(InFlightLimit());
}

void ParallelIdat::Submit(bool last) {
    auto job = std::make_shared<IdatStrip>();
    job->rowBytes = rowBytes_;
    job->pixelBytes = pixelBytes_;
    job->contextRows = context_.size() / rowBytes_;
    job->ownRows = gathered_;
    job->index = submitted_++;
    job->last = last;
    job->rows = context_;
    job->rows.insert(job->rows.end(), rows_.begin(), rows_.end());
    context_.assign(job->rows.end() - static_cast<ptrdiff_t>(rowBytes_), job->rows.end());
    rows_.clear();
    gathered_ = 0;

    auto result = std::make_shared<Pending>();
    result->filteredBytes = job->ownRows * (rowBytes_ + 1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(result);
    }
    pool_.Submit([this, job, result] {
        bool compressed = false;
        try {
            compressed = compress_(*job, level_, &result->compressed, &result->adler);
        } catch (const std::bad_alloc &) {
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            result->done = true;
            result->failed = !compressed;
        }
        finished_.notify_all();
    });
}

// Writes the strips done at the front, waiting while more than keepInFlight
// are in flight.
std::optional<Failure> ParallelIdat::WriteDone(size_t keepInFlight) {
    for (;;) {
        std::shared_ptr<Pending> front;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (pending_.empty())
                return std::nullopt;
            if (!pending_.front()->done) {
                if (pending_.size() <= keepInFlight)
                    return std::nullopt;
                finished_.wait(lock, [this] { return pending_.front()->done; });
            }
            front = pending_.front();
            pending_.pop_front();
        }
        if (front->failed)
            return Failure{HostError::CannotWrite, "a strip of the image could not be compressed"};
        std::vector<uint8_t> &chunk = front->compressed;
        if (!started_) { // the zlib header before the first strip's deflate data
            chunk.insert(chunk.begin(), {0x78, ZlibLevelFlags(level_)});
            started_ = true;
        }
        adler_ = static_cast<uint32_t>(
            adler32_combine(adler_, front->adler, static_cast<z_off_t>(front->filteredBytes)));
        if (auto failed = writeChunk_(chunk.data(), chunk.size()))
            return failed;
    }
}

std::optional<Failure> ParallelIdat::Finish() {
    if (auto failed = WriteDone(0))
        return failed;
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24),
                                static_cast<uint8_t>(adler_ >> 16),
                                static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    return writeChunk_(trailer, sizeof trailer);
}
