// The PNG decoder's fast path against libpng alone, on generated files
// whose rows are random filtered bytes, each filter type in turn: every
// kind of image the same pixels, bit for bit, and every damaged file the
// same outcome, taken or refused.
#include "image_files.h"
#include "png_decoders.h"
#include "run_program.h"
#include "files/open_file.h"
#include "formats/png/png_codec.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// A chunk before it is written. FileOf works out the length and the CRC, so a test changes type or
// data freely and asks for a wrong CRC by the flag.
struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
    bool badCrc = false;
};

// One image to generate. RowBytes, ChunksOf and FilteredRows read the same fields, so the header
// and the rows agree in size. Fields left off the end of an initializer keep their defaults: no
// tRNS, bytes of full range, no gradient.
struct Kind {
    const char *name;
    int colorType, bitDepth;
    uint32_t width, height;
    std::vector<uint8_t> transparency; // tRNS as the file holds it
    // Rows of filter type 0 hold the samples themselves, so a small range also makes the tRNS
    // colour turn up often: grey 7 in about one of 16 bytes when the range is 16.
    unsigned range = 256;              // of the filtered bytes: small makes Paeth ties
    int paethTie = 0; // 1, 2: a gradient whose Paeth prediction ties a with c, b with c
};

// Bytes of a row without its filter type byte, the last one rounded up: 13 pixels of 1-bit grey
// are (13 * 1 * 1 + 7) / 8 = 2.
size_t RowBytes(const Kind &kind) {
    // Samples a pixel, indexed by PNG colour type; 1 and 5 are not colour types, hence the zeros.
    const size_t samples[] = {1, 0, 3, 1, 2, 0, 4};
    return (kind.width * samples[kind.colorType] * static_cast<size_t>(kind.bitDepth) + 7) / 8;
}

// The distance back to the byte a filter calls a. PNG takes it as 1 where pixels are smaller than
// a byte, and there the division gives 0: 2 / 13 for 1-bit grey. RGBA of 16 bits gives 104 / 13 =
// 8.
size_t PixelBytes(const Kind &kind) { return std::max<size_t>(1, RowBytes(kind) / kind.width); }

// Paeth-filtered rows of a gradient that steps +1 right and -2 down (the
// first tie) or -2 right and +1 down (the second), every byte of a pixel
// alike: each prediction past the edges is a tie.
std::vector<uint8_t> PaethTieRows(const Kind &kind) {
    // 254 is -2 modulo 256, as filtered bytes are added.
    const uint8_t right = kind.paethTie == 1 ? 1 : 254, down = kind.paethTie == 1 ? 254 : 1;
    std::vector<uint8_t> data;
    for (size_t y = 0; y < kind.height; ++y) {
        data.push_back(4);
        // Past the edges a residual of 1 is right for both gradients. For a value v of the first,
        // a = v - 1, b = v + 2, c = v + 1, so p = a + b - c = v, at distances 1, 2, 1: a wins its
        // tie with c. In the second, a = v + 2, b = v - 1, c = v + 1, and b wins. On the edges the
        // missing neighbours count as 0, which leaves the plain step. At 40 by 10 the values stay
        // within 22 to 139, so none wraps and upsets the distances.
        for (size_t i = 0; i < RowBytes(kind); ++i)
            data.push_back(i < PixelBytes(kind) ? (y == 0 ? 100 : down) : (y == 0 ? right : 1));
    }
    return data;
}

// Each row a filter type byte, (row + first) % 5, then random bytes.
std::vector<uint8_t> FilteredRows(const Kind &kind, unsigned first) {
    // The gradient needs Paeth on each row, so first and range have no effect here.
    if (kind.paethTie)
        return PaethTieRows(kind);
    const size_t rowBytes = RowBytes(kind) + 1;
    std::vector<uint8_t> data = VariedBytes(rowBytes * kind.height, first + 7);
    for (size_t y = 0; y < kind.height; ++y) {
        // Five rows on end go through None, Sub, Up, Average and Paeth; an image of fewer rows
        // meets just those that first leads to.
        data[y * rowBytes] = static_cast<uint8_t>((y + first) % 5);
        // Starts at 1 to leave the filter type byte alone.
        for (size_t i = 1; i < rowBytes; ++i)
            data[y * rowBytes + i] = static_cast<uint8_t>(data[y * rowBytes + i] % kind.range);
    }
    return data;
}

// Compresses in a single call. The output is sized by deflateBound first, so that Z_FINISH can
// reach Z_STREAM_END without more room, then trimmed to what was written. A windowBits of 9
// declares a window of 512 bytes.
std::vector<uint8_t> ZlibStream(const std::vector<uint8_t> &data, int windowBits = 15) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<uint8_t *>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Most significant byte first, the order of PNG's integers.
void PutUint32(std::vector<uint8_t> *bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes->push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<uint8_t> FileOf(const std::vector<Chunk> &chunks) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Chunk &chunk : chunks) {
        PutUint32(&file, static_cast<uint32_t>(chunk.data.size()));
        // A chunk's CRC covers its type and data but not its length, so it starts from here.
        const size_t typeAt = file.size();
        file.insert(file.end(), chunk.type.begin(), chunk.type.end());
        file.insert(file.end(), chunk.data.begin(), chunk.data.end());
        const uLong crc = crc32(0, file.data() + typeAt, static_cast<uInt>(file.size() - typeAt));
        // Flipping one bit makes the CRC wrong whatever its value.
        PutUint32(&file, static_cast<uint32_t>(crc) ^ (chunk.badCrc ? 1u : 0u));
    }
    return file;
}

// IHDR, PLTE and tRNS, then the stream in IDAT chunks of piece bytes, IEND.
std::vector<Chunk> ChunksOf(const Kind &kind, const std::vector<uint8_t> &stream, size_t piece) {
    // IHDR's 13 bytes: the two sizes, depth and colour type, then zeros for the standard
    // compression and filter methods and for no interlacing.
    std::vector<uint8_t> header;
    PutUint32(&header, kind.width);
    PutUint32(&header, kind.height);
    header.insert(header.end(), {static_cast<uint8_t>(kind.bitDepth),
                                 static_cast<uint8_t>(kind.colorType), 0, 0, 0});
    std::vector<Chunk> chunks = {{"IHDR", header}};
    // Three bytes for each index the depth can express, 3 << 1 = 6 at 1 bit and 768 at 8, so
    // random indices never point past the palette. PLTE has to come before tRNS, and both before
    // IDAT.
    if (kind.colorType == PNG_COLOR_TYPE_PALETTE)
        chunks.push_back({"PLTE", VariedBytes(3u << kind.bitDepth, 5)});
    if (!kind.transparency.empty())
        chunks.push_back({"tRNS", kind.transparency});
    // piece must not be 0, or the loop would not advance. The last chunk takes what is left: 2500
    // bytes in pieces of 1000 make 1000, 1000 and 500.
    for (size_t at = 0; at < stream.size(); at += piece)
        chunks.push_back(
            {"IDAT", std::vector<uint8_t>(stream.begin() + static_cast<ptrdiff_t>(at),
                                          stream.begin() + static_cast<ptrdiff_t>(std::min(
                                                               at + piece, stream.size())))});
    chunks.push_back({"IEND", {}});
    return chunks;
}

DecodedPngFile Decode(OpenPngDecoder open, const std::vector<uint8_t> &file) {
    // The stream reads straight from file's bytes, which must outlive it; it is opened for
    // reading, so the cast away from const writes nothing.
    OpenFile input(fmemopen(const_cast<uint8_t *>(file.data()), file.size(), "rb"));
    return DecodePngFile(open, input.get(), uint64_t{1} << 30);
}

// The fast path's outcome, having checked it against libpng's.
DecodedPngFile DecodeBoth(const std::vector<uint8_t> &file, const std::string &name) {
    const DecodedPngFile fast = Decode(OpenPngSource, file);
    const DecodedPngFile libpng = Decode(OpenLibpngSource, file);
    EXPECT_TRUE(fast == libpng) << name;
    return fast;
}

// tRNS holds 16-bit samples at any depth, high byte first. 263 becomes 1, 7: its low byte is the 7
// of the case before it, but no 8-bit sample equals it.
std::vector<uint8_t> Grey16(uint16_t value) { return {uint8_t(value >> 8), uint8_t(value)}; }

// A width of 13 leaves the packed depths with unused bits in the last byte of a row (13 bits in 2
// bytes), and nine rows are enough for each filter type to occur.
std::vector<Kind> Kinds() {
    return {
        {"grey 1-bit", 0, 1, 13, 9},
        {"grey 2-bit", 0, 2, 13, 9},
        {"grey 4-bit", 0, 4, 13, 9},
        {"grey 4-bit tRNS, left to libpng", 0, 4, 13, 9, Grey16(3), 16},
        {"grey 8-bit", 0, 8, 13, 9},
        {"grey 8-bit tRNS", 0, 8, 13, 9, Grey16(7), 16},
        {"grey 8-bit tRNS past 255, left to libpng", 0, 8, 13, 9, Grey16(263), 16},
        {"grey 16-bit", 0, 16, 13, 9},
        {"grey 16-bit tRNS", 0, 16, 13, 9, Grey16(0x0102), 3},
        {"grey and alpha 8-bit", 4, 8, 13, 9},
        {"grey and alpha 16-bit", 4, 16, 13, 9},
        {"RGB 8-bit", 2, 8, 13, 9},
        {"RGB 8-bit tRNS", 2, 8, 13, 9, {0, 1, 0, 2, 0, 3}, 4},
        {"RGB 16-bit", 2, 16, 13, 9},
        {"RGB 16-bit tRNS", 2, 16, 13, 9, {1, 2, 0, 1, 2, 1}, 3},
        {"RGBA 8-bit", 6, 8, 13, 9},
        {"RGBA 16-bit", 6, 16, 13, 9},
        {"palette 1-bit", 3, 1, 13, 9},
        {"palette 2-bit", 3, 2, 13, 9},
        {"palette 4-bit", 3, 4, 13, 9},
        {"palette 8-bit", 3, 8, 13, 9},
        {"palette 8-bit tRNS", 3, 8, 13, 9, {0, 128, 255}},
        {"RGB one pixel wide", 2, 8, 1, 9},
        {"RGBA odd width", 6, 8, 7, 9},
        {"palette 2-bit odd width", 3, 2, 5, 9},
        {"grey 1-bit odd width", 0, 1, 11, 9},
        {"RGB one row", 2, 8, 301, 1},
        {"RGB Paeth and Average ties", 2, 8, 40, 10, {}, 3},
        {"RGBA Paeth and Average ties", 6, 8, 40, 10, {}, 2},
        {"grey and alpha ties", 4, 8, 40, 10, {}, 2},
        {"grey Paeth ties of a and c", 0, 8, 40, 10, {}, 256, 1},
        {"grey Paeth ties of b and c", 0, 8, 40, 10, {}, 256, 2},
        {"grey and alpha Paeth ties of a and c", 4, 8, 40, 10, {}, 256, 1},
        {"RGB Paeth ties of a and c", 2, 8, 40, 10, {}, 256, 1},
        {"RGB Paeth ties of b and c", 2, 8, 40, 10, {}, 256, 2},
        {"RGBA 16-bit Paeth ties of a and c", 6, 16, 40, 10, {}, 256, 1},
        {"RGB rows wider than a strip", 2, 8, 400000, 3},
        {"RGBA 16-bit rows wider than a strip", 6, 16, 150000, 3},
        // more strips than are inflated ahead at once
        {"RGB in many strips", 2, 8, 1001, 1200},
    };
}

TEST(FastPng, EveryKindDecodesAsLibpngDoes) {
    // Moves on with each kind, so that the first row, which has no row above it, meets different
    // filter types.
    unsigned first = 0;
    for (const Kind &kind : Kinds()) {
        const auto file = FileOf(ChunksOf(kind, ZlibStream(FilteredRows(kind, first++)), 8192));
        const DecodedPngFile decoded = DecodeBoth(file, kind.name);
        // Agreement alone would also hold if both decoders refused the file.
        EXPECT_FALSE(decoded.failed) << kind.name;
        EXPECT_EQ(decoded.pixels.size(),
                  size_t{kind.width} * kind.height * static_cast<size_t>(decoded.channels))
            << kind.name;
    }
}

TEST(FastPng, EverySixteenBitValueIsRoundedAsLibpngDoes) {
    // Row y holds y as the high byte and column x the low one, so 256 by 256 pixels run through 0
    // to 65535 once: row 1, column 2 is 258.
    const Kind kind{"grey 16-bit, every value", 0, 16, 256, 256};
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < kind.height; ++y) {
        rows.push_back(0); // no filter: the samples are the values
        for (uint32_t x = 0; x < kind.width; ++x)
            rows.insert(rows.end(), {static_cast<uint8_t>(y), static_cast<uint8_t>(x)});
    }
    const DecodedPngFile decoded =
        DecodeBoth(FileOf(ChunksOf(kind, ZlibStream(rows), 8192)), kind.name);
    EXPECT_FALSE(decoded.failed);
}

enum Outcome { Taken, Refused };

// A way to build a file from a kind and its filtered, still uncompressed rows. Damage to the rows
// goes in before ZlibStream, so the checksums match it; damage to the stream goes in after.
struct Damage {
    const char *name;
    Outcome outcome;
    std::function<std::vector<uint8_t>(const Kind &, const std::vector<uint8_t> &rows)> file;
};

std::vector<Chunk> Plain(const Kind &kind, const std::vector<uint8_t> &rows, size_t piece = 1000) {
    return ChunksOf(kind, ZlibStream(rows), piece);
}

// The chunks with the first IDAT's CRC (or, with last, the last IDAT's)
// wrong.
std::vector<Chunk> BadIdatCrc(std::vector<Chunk> chunks, bool last) {
    size_t found = 0;
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == "IDAT" && (!last || found == 0))
            found = i + 1;
    chunks[found - 1].badCrc = true;
    return chunks;
}

// Inserts before the first chunk of that type; with none, the chunks come back unchanged.
std::vector<Chunk> WithBefore(std::vector<Chunk> chunks, const std::string &type, Chunk added) {
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == type) {
            // The insertion moves the match to i + 1, so without the break the loop would find it
            // again and never end.
            chunks.insert(chunks.begin() + static_cast<ptrdiff_t>(i), std::move(added));
            break;
        }
    return chunks;
}

// A named array, because the search below needs both its ends from the same object; IdatName + 4
// leaves out the terminating zero.
const char IdatName[] = "IDAT";

// dropped must not exceed the size, as the subtraction is unsigned. An IEND is 12 bytes (length,
// type, CRC), so dropping 12 + 4 + 2 also takes the last IDAT's CRC and half of the four-byte
// Adler-32.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t dropped) {
    bytes.resize(bytes.size() - dropped);
    return bytes;
}

// A zlib stream ends with its Adler-32, so the compressed data before it stays intact.
std::vector<uint8_t> BadAdler(std::vector<uint8_t> stream) {
    stream.back() ^= 1;
    return stream;
}

std::vector<Damage> Damages() {
    using Rows = const std::vector<uint8_t> &;
    return {
        {"intact, in IDATs of 1000 bytes", Taken,
         [](const Kind &k, Rows r) { return FileOf(Plain(k, r)); }},
        {"intact, in IDATs of 7 bytes", Taken,
         [](const Kind &k, Rows r) { return FileOf(Plain(k, r, 7)); }},
        {"a window of 512 bytes", Taken,
         [](const Kind &k, Rows r) { return FileOf(ChunksOf(k, ZlibStream(r, 9), 1000)); }},
        {"an empty IDAT first", Taken,
         [](const Kind &k, Rows r) {
             return FileOf(WithBefore(Plain(k, r), "IDAT", {"IDAT", {}}));
         }},
        {"an empty IDAT after the stream", Taken,
         [](const Kind &k, Rows r) {
             return FileOf(WithBefore(Plain(k, r), "IEND", {"IDAT", {}}));
         }},
        {"an IDAT of data after the stream", Taken,
         [](const Kind &k, Rows r) {
             return FileOf(WithBefore(Plain(k, r), "IEND", {"IDAT", {1, 2, 3}}));
         }},
        {"a chunk after the image data", Taken,
         [](const Kind &k, Rows r) {
             return FileOf(WithBefore(Plain(k, r), "IEND", {"tEXt", {'a', 0, 'b'}}));
         }},
        {"compressed data past the image", Taken,
         [](const Kind &k, Rows r) {
             // Added before compression: the stream is valid, Adler-32 included, but inflates to
             // 100 bytes more than the rows need.
             std::vector<uint8_t> more = r;
             more.insert(more.end(), 100, 0);
             return FileOf(ChunksOf(k, ZlibStream(more), 1000));
         }},
        {"bytes after the stream in its last IDAT", Taken,
         [](const Kind &k, Rows r) {
             // Added after compression, so these bytes lie beyond the Adler-32.
             auto stream = ZlibStream(r);
             stream.insert(stream.end(), {1, 2, 3});
             return FileOf(ChunksOf(k, stream, 1000));
         }},
        {"a first IDAT longer than libpng takes without a warning", Taken,
         [](const Kind &k, Rows r) {
             auto stream = ZlibStream(r);
             // Pads with 17 MiB of zeros past the stream's end; a piece of the full size keeps it
             // in one IDAT.
             stream.resize(stream.size() + (17u << 20));
             return FileOf(ChunksOf(k, stream, stream.size()));
         }},
        {"a bad Adler-32 in an IDAT of its own", Taken,
         [](const Kind &k, Rows r) {
             const auto stream = BadAdler(ZlibStream(r));
             // Splits just before the Adler-32, so the first IDAT already holds the compressed
             // data of every row. The next case has the same damage without this split, and is
             // refused.
             return FileOf(ChunksOf(k, stream, stream.size() - 4));
         }},
        {"a bad Adler-32 read with the last row", Refused,
         [](const Kind &k, Rows r) { return FileOf(ChunksOf(k, BadAdler(ZlibStream(r)), 8192)); }},
        {"a bad CRC in the first IDAT", Refused,
         [](const Kind &k, Rows r) { return FileOf(BadIdatCrc(Plain(k, r), false)); }},
        {"a bad CRC in the last IDAT", Refused,
         [](const Kind &k, Rows r) { return FileOf(BadIdatCrc(Plain(k, r), true)); }},
        {"a bad CRC in IEND", Refused,
         [](const Kind &k, Rows r) {
             auto chunks = Plain(k, r);
             chunks.back().badCrc = true;
             return FileOf(chunks);
         }},
        {"no IEND", Refused, [](const Kind &k, Rows r) { return Cut(FileOf(Plain(k, r)), 12); }},
        {"cut in the image data", Refused,
         [](const Kind &k, Rows r) { return Cut(FileOf(Plain(k, r)), 12 + 500); }},
        {"cut in the Adler-32", Refused,
         [](const Kind &k, Rows r) { return Cut(FileOf(Plain(k, r)), 12 + 4 + 2); }},
        {"a stream that ends a row early", Refused,
         [](const Kind &k, Rows r) {
             // Drops the last row with its filter type byte, 121 bytes for 40 RGB pixels, before
             // compression: the stream ends properly and just the rows are too few.
             return FileOf(ChunksOf(
                 k, ZlibStream({r.begin(), r.end() - static_cast<ptrdiff_t>(RowBytes(k) + 1)}),
                 1000));
         }},
        {"a filter type past Paeth", Refused,
         [](const Kind &k, Rows r) {
             std::vector<uint8_t> rows = r;
             // The filter type byte of the fourth row, at 121 * 3 = 363 for 40 RGB pixels; PNG
             // defines types 0 to 4.
             rows[(RowBytes(k) + 1) * 3] = 5;
             return FileOf(ChunksOf(k, ZlibStream(rows), 1000));
         }},
        {"an IDAT length past 31 bits", Refused,
         [](const Kind &k, Rows r) {
             auto file = FileOf(Plain(k, r));
             const auto idat = std::search(file.begin(), file.end(), IdatName, IdatName + 4);
             // The length is the four bytes before the type. It becomes 0xFFFFFFFF, where PNG
             // allows at most 2^31 - 1.
             std::fill(idat - 4, idat, 0xFF);
             return file;
         }},
        {"a preset dictionary", Refused,
         [](const Kind &k, Rows r) {
             auto stream = ZlibStream(r);
             // Sets the header's dictionary flag and clears its five check bits, to be worked out
             // again next.
             stream[1] = static_cast<uint8_t>((stream[1] | 0x20) & ~0x1F);
             // The two header bytes, read as one number, must be a multiple of 31. From 0x78 0x9C
             // the line above makes 0x78A0 = 30880, which leaves 4, so 27 is added: 0x78BB = 31 *
             // 997. The outer % 31 adds 0, not 31, when nothing is left over; 31 would spill into
             // the flag.
             stream[1] =
                 static_cast<uint8_t>(stream[1] + (31 - (stream[0] << 8 | stream[1]) % 31) % 31);
             return FileOf(ChunksOf(k, stream, 1000));
         }},
    };
}

// In one strip, and in many, where the damage is met while later strips
// are being inflated ahead.
TEST(FastPng, DamagedImageDataIsTakenOrRefusedAsLibpngDoes) {
    for (const Kind &kind :
         {Kind{"RGB", 2, 8, 40, 30}, Kind{"RGB in many strips", 2, 8, 1001, 1200}}) {
        // Made once for each kind; the damages get it as const and copy what they change.
        const std::vector<uint8_t> rows = FilteredRows(kind, 0);
        for (const Damage &damage : Damages()) {
            const std::string name = std::string(kind.name) + ", " + damage.name;
            const DecodedPngFile decoded = DecodeBoth(damage.file(kind, rows), name);
            // DecodeBoth has compared the decoders with each other; this holds them to the table
            // too, so a change of outcome shared by both would show.
            EXPECT_EQ(decoded.failed.has_value(), damage.outcome == Refused) << name;
        }
    }
}

// With no thread to spare, each strip is inflated when the rows reach it:
// the same toned pixels as when strips are inflated ahead.
TEST(FastPng, StripsAreInflatedInTurnWithNoThreadToSpare) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", VariedRgbPng(1001, 1200, 3));
    RunOptions noThreads;
    noThreads.preload = RQ_SEP_NO_THREADS;
    const ProgramResult alone = RunRqSep({"-q", dir / "in.png", dir / "alone.bmp"}, noThreads);
    const ProgramResult ahead = RunRqSep({"-q", dir / "in.png", dir / "ahead.bmp"});
    // Both runs must have succeeded before their outputs are worth comparing.
    ASSERT_EQ(alone.exitStatus, 0) << alone.err;
    ASSERT_EQ(ahead.exitStatus, 0) << ahead.err;
    EXPECT_EQ(ReadFile(dir / "alone.bmp"), ReadFile(dir / "ahead.bmp"));
}

} // namespace
