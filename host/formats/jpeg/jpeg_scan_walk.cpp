#include "formats/jpeg/jpeg_scan_walk.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int Sos = 0xDA, Eoi = 0xD9, Soi = 0xD8;

bool IsFrame(int marker) {
    return (marker & 0xF0) == 0xC0 && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Only a progressive frame may have more scans than components: the walk
// over a sequential file ends at its frame, its data unread.
bool IsProgressive(int marker) { return (marker & 0xF3) == 0xC2; }

bool IsStandalone(int marker) { return marker == Soi || marker == 0x01 || (marker & 0xF8) == 0xD0; }

// The file read a block at a time: a byte at a time through getc the walk
// took longer than a scan's decoding does, most of it in the entropy-coded
// data where only the 0xFF bytes matter.
class BlockReader {
public:
    explicit BlockReader(FILE *file) : file_(file), buffer_(64 * 1024) {}

    int Byte() { return at_ < end_ || Fill() ? buffer_[at_++] : EOF; }

    // The code of the next marker, its fill bytes skipped; EOF at the end.
    int NextMarker() {
        for (;;) {
            const void *found = std::memchr(buffer_.data() + at_, 0xFF, end_ - at_);
            if (found) {
                at_ = static_cast<size_t>(static_cast<const uint8_t *>(found) - buffer_.data()) + 1;
                break;
            }
            if (!Fill())
                return EOF;
        }
        int c = Byte();
        while (c == 0xFF)
            c = Byte();
        return c;
    }

    bool Skip(long bytes) {
        const size_t held = end_ - at_;
        if (static_cast<unsigned long>(bytes) <= held) {
            at_ += static_cast<size_t>(bytes);
            return true;
        }
        at_ = end_;
        return std::fseek(file_, bytes - static_cast<long>(held), SEEK_CUR) == 0;
    }

private:
    bool Fill() {
        at_ = 0;
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        return end_ > 0;
    }

    FILE *file_;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0, end_ = 0;
};

// Past a scan's entropy-coded data, to the marker that ends it: 0xFF 0x00
// is a data byte, and restart markers sit inside the scan.
int MarkerAfterScan(BlockReader &reader) {
    for (;;) {
        int marker = reader.NextMarker();
        if (marker == EOF || (marker != 0x00 && (marker & 0xF8) != 0xD0))
            return marker;
    }
}

int Walk(FILE *file, int limit) {
    BlockReader reader(file);
    int scans = 0;
    for (int marker = reader.NextMarker(); marker != EOF && marker != Eoi && scans <= limit;) {
        if (IsFrame(marker) && !IsProgressive(marker))
            break;
        if (IsStandalone(marker)) {
            marker = reader.NextMarker();
            continue;
        }
        const int high = reader.Byte(), low = reader.Byte();
        if (high == EOF || low == EOF)
            break;
        const int length = high << 8 | low;
        if (length < 2 || !reader.Skip(length - 2))
            break;
        if (marker == Sos) {
            ++scans;
            marker = MarkerAfterScan(reader);
        } else {
            marker = reader.NextMarker();
        }
    }
    return scans;
}

} // namespace

int CountJpegScans(FILE *file, int limit) {
    const long start = std::ftell(file);
    if (start < 0 || std::fseek(file, start, SEEK_SET) != 0)
        return -1;
    const int scans = Walk(file, limit);
    std::clearerr(file);
    std::fseek(file, start, SEEK_SET);
    return scans;
}
