/*
 * Compresses filtered PNG rows on a thread pool into one zlib stream. AddRow gathers rows into
 * strips and Submit hands each to the pool with a copy of the rows before it, from which
 * CompressStrip builds its dictionary, so no strip has to wait for another. WriteDone writes the
 * results in image order, with the zlib header before the first, and Finish drains the rest and
 * adds the checksum. The pending queue is shared with the workers under mutex_; the row buffers
 * and the running checksum belong to the calling thread.
 */
#include "parallel_idat.h"

#include "png_row_filter.h"
#include "worker_pool.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace {

constexpr size_t Window = 32768;          // deflate's reach back, and the dictionary's size
constexpr size_t StripBytes = 256u << 10; // filtered data a strip, about, as pigz has it

// Builds the second zlib header byte: the level hint in the top two bits and a check in the low
// five that makes both bytes, read as one big-endian number, divisible by 31. Level 6 gives 128;
// 30720 + 128 leaves 3, so 28 is added and the result is 0x9C.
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

// For rows of 3000 bytes, 3001 with the filter byte, a strip is 262144 / 3001 = 87 rows. The
// context is 12 rows: 11 make 33011 bytes, enough for the window, and one more serves as the row
// above. A row longer than StripBytes still gets a strip of its own.
ParallelIdat::ParallelIdat(size_t rowBytes, size_t pixelBytes, uint32_t height, int level,
                           WorkerPool &pool, ChunkWriter writeChunk, Compressor compress)
    : rowBytes_(rowBytes), pixelBytes_(pixelBytes),
      rowsPerStrip_(std::max<size_t>(1, StripBytes / (rowBytes + 1))),
      // enough rows for the dictionary, and the row above them
      contextRows_((Window + rowBytes) / (rowBytes + 1) + 1), maxInFlight_(pool.Threads() + 1),
      height_(height), level_(level), pool_(pool), writeChunk_(std::move(writeChunk)),
      compress_(std::move(compress)) {
    rows_.reserve(rowsPerStrip_ * rowBytes_);
}

// Queued jobs hold a pointer to this object, so it waits for them even after an early failure.
ParallelIdat::~ParallelIdat() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] {
        return std::all_of(pending_.begin(), pending_.end(),
                           [](const std::shared_ptr<Pending> &strip) { return strip->done; });
    });
}

bool ParallelIdat::CompressStrip(const IdatStrip &strip, int level, std::vector<uint8_t> *out,
                                 uint32_t *adler) {
    // Filter the context too: its filtered bytes are the dictionary, the
    // stream's last 32 KiB before this strip.
    std::vector<uint8_t> filtered;
    filtered.reserve((strip.contextRows + strip.ownRows) * (strip.rowBytes + 1));
    const std::vector<uint8_t> zeros(strip.rowBytes, 0);
    size_t ownStart = 0;
    for (size_t r = 0; r < strip.contextRows + strip.ownRows; ++r) {
        if (r == strip.contextRows)
            ownStart = filtered.size();
        const uint8_t *row = strip.rows.data() + r * strip.rowBytes;
        const uint8_t *above = r == 0 ? zeros.data() : row - strip.rowBytes;
        if (r == 0 && strip.contextRows > 0)
            continue; // only the row above the first the dictionary needs
        FilterPngRow(row, above, strip.rowBytes, strip.pixelBytes, &filtered);
    }
    const size_t ownBytes = filtered.size() - ownStart;

    z_stream stream{};
    // Negative window bits give raw deflate, without the header and checksum that the joined
    // stream carries only once.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    const size_t dictionary = std::min(Window, ownStart);
    bool fine =
        dictionary == 0 || deflateSetDictionary(&stream, filtered.data() + ownStart - dictionary,
                                                static_cast<uInt>(dictionary)) == Z_OK;
    // room for the worst case and the flush's empty stored block
    out->resize(deflateBound(&stream, static_cast<uLong>(ownBytes)) + 16);
    stream.next_in = filtered.data() + ownStart;
    stream.avail_in = static_cast<uInt>(ownBytes);
    stream.next_out = out->data();
    stream.avail_out = static_cast<uInt>(out->size());
    // A sync flush ends on a byte boundary without marking a final block, so the strips can simply
    // be joined; only the last one closes the stream.
    const int result =
        fine ? deflate(&stream, strip.last ? Z_FINISH : Z_SYNC_FLUSH) : Z_STREAM_ERROR;
    fine = fine && stream.avail_in == 0 && (strip.last ? result == Z_STREAM_END : result == Z_OK);
    out->resize(out->size() - stream.avail_out);
    deflateEnd(&stream);
    *adler =
        static_cast<uint32_t>(adler32(1, filtered.data() + ownStart, static_cast<uInt>(ownBytes)));
    return fine;
}

std::optional<Failure> ParallelIdat::AddRow(const uint8_t *row) {
    rows_.insert(rows_.end(), row, row + rowBytes_);
    ++added_;
    if (++gathered_ == rowsPerStrip_ || added_ == height_)
        Submit(added_ == height_);
    return WriteDone(maxInFlight_);
}

void ParallelIdat::Submit(bool last) {
    auto job = std::make_shared<IdatStrip>();
    job->rowBytes = rowBytes_;
    job->pixelBytes = pixelBytes_;
    job->contextRows = context_.size() / rowBytes_;
    job->ownRows = gathered_;
    job->index = pending_.size();
    job->last = last;
    job->rows = context_;
    job->rows.insert(job->rows.end(), rows_.begin(), rows_.end());
    // the next strip's context: the last rows of this one's own and context
    const size_t keep = std::min(contextRows_, job->contextRows + job->ownRows);
    context_.assign(job->rows.end() - static_cast<ptrdiff_t>(keep * rowBytes_), job->rows.end());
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
            // Set even when compression failed or ran out of memory, or WriteDone and the
            // destructor would wait forever.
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
            // Only the front can be written, however many behind it are done. With five allowed in
            // flight, a sixth makes the caller wait for the front, and zero waits for them all.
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
        // Joins two checksums without rereading the data, for which it needs the length of the
        // strip's filtered bytes, not of the compressed ones.
        adler_ = static_cast<uint32_t>(
            adler32_combine(adler_, front->adler, static_cast<z_off_t>(front->filteredBytes)));
        if (auto failed = writeChunk_(chunk.data(), chunk.size()))
            return failed;
    }
}

// Expects all height_ rows to have been added, since the strip with the last row is what ends the
// deflate stream.
std::optional<Failure> ParallelIdat::Finish() {
    if (auto failed = WriteDone(0))
        return failed;
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24),
                                static_cast<uint8_t>(adler_ >> 16),
                                static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    return writeChunk_(trailer, sizeof trailer);
}
