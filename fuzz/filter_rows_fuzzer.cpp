// FilterProc through the loaded module, with a width, a height and pixels
// taken from the input: every row it stores must be the per-pixel mapping
// of the row it fetched, the calls must come in order with the arguments
// the row contract fixes, and the bytes past the row must stay as the host left them.
//
// Input: width and height as little-endian 16-bit signed numbers, then
// pixel bytes, repeated as far as the image needs them.
#include "fuzz_target.h"
#include "fuzz_plugin.h"
#include "row_per_pixel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const unsigned char SlackMark = 0xA5;
const long MaxBytes = 1 << 16; // beyond one row, keeps each input quick

struct Rows {
    int32_t width, height;
    const uint8_t *pixels;
    size_t pixelBytes;
    size_t offset;           // next pixel byte to hand out
    int32_t fetched, stored; // rows so far
    unsigned char *buffer;   // as the first fetch saw it
    std::vector<unsigned char> expected;
};

Rows *rows;

void Check(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "filter_rows: %s\n", what);
        std::abort();
    }
}

size_t RowBytes() { return rows->width > 0 ? 3 * static_cast<size_t>(rows->width) : 0; }

// The buffer holds 3 * width + 100 bytes, also when width is negative.
size_t SlackBytes() { return static_cast<size_t>(3L * rows->width + 100) - RowBytes(); }

void CheckCall(int32_t row, int32_t next, int32_t first, int32_t last, unsigned char *buffer,
               int32_t hostArgument) {
    Check(row == next, "rows out of order");
    Check(first == 0 && last == rows->width - 1 && hostArgument == -1, "unexpected arguments");
    if (!rows->buffer)
        rows->buffer = buffer;
    Check(buffer == rows->buffer, "the buffer moved");
}

int32_t RQ_SEP_CALL FetchRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t hostArgument) {
    CheckCall(row, rows->fetched, first, last, buffer, hostArgument);
    Check(rows->fetched == rows->stored, "fetched twice without a store");
    ++rows->fetched;
    for (size_t i = 0; i < RowBytes(); ++i) {
        buffer[i] = rows->pixelBytes ? rows->pixels[rows->offset] : 0;
        rows->offset = rows->pixelBytes ? (rows->offset + 1) % rows->pixelBytes : 0;
    }
    std::memset(buffer + RowBytes(), SlackMark, SlackBytes());
    rows->expected.assign(buffer, buffer + RowBytes());
    SepiaRowPerPixel(rows->expected.data(), rows->width);
    return 1;
}

int32_t RQ_SEP_CALL StoreRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t hostArgument) {
    CheckCall(row, rows->stored, first, last, buffer, hostArgument);
    Check(rows->stored + 1 == rows->fetched, "stored a row not fetched");
    ++rows->stored;
    Check(std::equal(rows->expected.begin(), rows->expected.end(), buffer),
          "a stored row differs from the per-pixel mapping");
    for (size_t i = 0; i < SlackBytes(); ++i)
        Check(buffer[RowBytes() + i] == SlackMark, "a byte past the row changed");
    return 1;
}

int16_t Signed16(const uint8_t *bytes) { return static_cast<int16_t>(bytes[0] | bytes[1] << 8); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4)
        return 0;
    Rows run{Signed16(data), Signed16(data + 2), data + 4, size - 4, 0, 0, 0, nullptr, {}};
    const long rowBytes = 3L * (run.width > 0 ? run.width : 1);
    const long maxRows = std::max(1L, MaxBytes / rowBytes);
    if (run.height > maxRows)
        run.height = static_cast<int32_t>(maxRows);

    const FilterImageInfo info = {run.width, run.height};
    const FilterRowProc storeCell = StoreRow, fetchCell = FetchRow;
    rows = &run;
    int32_t result = FuzzPlugin().FilterProc()(0, &info, &storeCell, &fetchCell);
    rows = nullptr;

    // A width of -34 or less has no buffer size; every other run visits
    // every row.
    if (run.width < -33) {
        Check(result == 0 && run.fetched == 0, "a width without a buffer size ran");
    } else {
        Check(result == 1, "the run failed");
        Check(run.stored == (run.height > 0 ? run.height : 0), "not every row was stored");
    }
    return 0;
}
