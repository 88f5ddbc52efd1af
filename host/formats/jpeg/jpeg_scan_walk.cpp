#include "formats/jpeg/jpeg_scan_walk.h"

namespace {

constexpr int Sos = 0xDA, Eoi = 0xD9, Soi = 0xD8;

bool IsFrame(int marker) {
    return (marker & 0xF0) == 0xC0 && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Only a progressive frame may have more scans than components: the walk
// over a sequential file ends at its frame, its data unread.
bool IsProgressive(int marker) { return (marker & 0xF3) == 0xC2; }

bool IsStandalone(int marker) { return marker == Soi || marker == 0x01 || (marker & 0xF8) == 0xD0; }

// The code of the next marker, its fill bytes skipped; EOF at the end.
int NextMarker(FILE *file) {
    int c = std::getc(file);
    while (c != EOF && c != 0xFF)
        c = std::getc(file);
    while (c == 0xFF)
        c = std::getc(file);
    return c;
}

// Past a scan's entropy-coded data, to the marker that ends it: 0xFF 0x00
// is a data byte, and restart markers sit inside the scan.
int MarkerAfterScan(FILE *file) {
    for (;;) {
        int marker = NextMarker(file);
        if (marker == EOF || (marker != 0x00 && (marker & 0xF8) != 0xD0))
            return marker;
    }
}

int Walk(FILE *file, int limit) {
    int scans = 0;
    for (int marker = NextMarker(file); marker != EOF && marker != Eoi && scans <= limit;) {
        if (IsFrame(marker) && !IsProgressive(marker))
            break;
        if (IsStandalone(marker)) {
            marker = NextMarker(file);
            continue;
        }
        const int high = std::getc(file), low = std::getc(file);
        if (high == EOF || low == EOF)
            break;
        const int length = high << 8 | low;
        if (length < 2 || std::fseek(file, length - 2, SEEK_CUR) != 0)
            break;
        if (marker == Sos) {
            ++scans;
            marker = MarkerAfterScan(file);
        } else {
            marker = NextMarker(file);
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
