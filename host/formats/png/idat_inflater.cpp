/*
 * Feeds ISA-L from a chain of IDAT chunks so that its caller sees one continuous stream. Inflate
 * asks Refill for input when ISA-L has none left, and Refill steps through NextChunk when a chunk
 * is used up, which is when that chunk's CRC is compared. Finish then reads past the stream's end
 * to the next other chunk. The file position and the counters have no lock, so one thread at a
 * time may use an inflater.
 */
#include "formats/png/idat_inflater.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <cstring>

namespace {

constexpr size_t InputBytes = 256u << 10;
constexpr uint8_t IdatType[4] = {'I', 'D', 'A', 'T'};
constexpr uint32_t MaxChunkLength = 0x7FFFFFFF; // PNG's lengths have 31 bits

uint32_t BigEndian32(const uint8_t *bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

} // namespace

// For 0x78 0x9C: the low nibble 8 is deflate, the high nibble 7 a window of 2^(7+8) bytes, 0x789C
// = 30876 = 31 * 996 passes the check, and bit 5 is clear.
bool PlainZlibHeader(const uint8_t header[2]) {
    const bool deflate = (header[0] & 0x0F) == 8 && header[0] >> 4 <= 7;
    const bool checked = (header[0] << 8 | header[1]) % 31 == 0;
    const bool dictionary = (header[1] & 0x20) != 0;
    return deflate && checked && !dictionary;
}

// length still counts the two zlib header bytes, which are already read: they come off left_ but
// must go into the CRC, after the chunk type.
IdatInflater::IdatInflater(FILE *file, uint32_t length, const uint8_t zlibHeader[2])
    : file_(file), left_(length - 2),
      crc_(crc32_gzip_refl(crc32_gzip_refl(0, IdatType, 4), zlibHeader, 2)), input_(InputBytes),
      state_(std::make_unique<inflate_state>()) {
    isal_inflate_init(state_.get());
    // the header is read already; ISA-L checks the Adler-32 at the end
    state_->crc_flag = ISAL_ZLIB_NO_HDR_VER;
}

// Defined here because the header only declares inflate_state, and unique_ptr needs the whole type
// to delete it.
IdatInflater::~IdatInflater() = default;

// Past the current chunk: its CRC, then the next chunk's header.
bool IdatInflater::NextChunk() {
    // Four bytes of CRC, then the next chunk's length and type, four each.
    uint8_t trailer[12];
    if (std::fread(trailer, 1, sizeof trailer, file_) != sizeof trailer ||
        BigEndian32(trailer) != crc_)
        return false;
    std::memcpy(next_.data(), trailer + 4, next_.size());
    const uint32_t length = BigEndian32(trailer + 4);
    if (std::memcmp(trailer + 8, IdatType, 4) != 0) {
        lastChunk_ = true;
        return true;
    }
    if (length > MaxChunkLength)
        return false;
    left_ = length;
    crc_ = crc32_gzip_refl(0, IdatType, 4);
    return true;
}

bool IdatInflater::Refill() {
    // A loop, since an IDAT chunk may be empty. lastChunk_ is tested again because NextChunk also
    // succeeds on reaching another kind of chunk, which has no input to give.
    while (left_ == 0)
        if (lastChunk_ || !NextChunk() || lastChunk_)
            return false;
    const size_t size = std::min<size_t>(left_, input_.size());
    if (std::fread(input_.data(), 1, size, file_) != size)
        return false;
    crc_ = crc32_gzip_refl(crc_, input_.data(), size);
    left_ -= static_cast<uint32_t>(size);
    state_->next_in = input_.data();
    state_->avail_in = static_cast<uint32_t>(size);
    return true;
}

bool IdatInflater::Inflate(uint8_t *out, size_t size) {
    state_->next_out = out;
    state_->avail_out = static_cast<uint32_t>(size);
    while (state_->avail_out > 0) {
        if (state_->block_state == ISAL_BLOCK_FINISH)
            return false; // the stream ends before the image
        if (state_->avail_in == 0 && !Refill())
            return false;
        if (isal_inflate(state_.get()) < 0)
            return false;
    }
    return true;
}

bool IdatInflater::Finish(std::array<uint8_t, 8> *next) {
    uint8_t extra[64];
    // The last row can be out before ISA-L has seen the final block's end and the Adler-32, so it
    // runs on with a scratch buffer that must stay untouched.
    while (state_->block_state != ISAL_BLOCK_FINISH) {
        if (state_->avail_in == 0 && !Refill())
            return false;
        state_->next_out = extra;
        state_->avail_out = sizeof extra;
        if (isal_inflate(state_.get()) < 0 || state_->avail_out != sizeof extra)
            return false; // damage, or data past the image: libpng's to judge
    }
    // ISA-L reads ahead into a bit buffer; read_in_length counts its bits, so 8 or more is a whole
    // byte left over after the stream.
    if (state_->avail_in != 0 || state_->read_in_length >= 8)
        return false;
    // empty IDAT chunks may follow; one with data is libpng's to judge
    while (!lastChunk_)
        if (left_ != 0 || !NextChunk())
            return false;
    *next = next_;
    return true;
}
