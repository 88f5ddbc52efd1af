// The split decoder against libjpeg's serial decode of the same file, bit
// for bit, on JPEGs made here of every sampling it takes, and on what it
// must leave to the serial decode.
#include "formats/jpeg/jpeg_bytes.h"
#include "jpeg_test_pictures.h"
#include "formats/image_source.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/jpeg/jpeg_split_decode.h"
#include "threads/worker_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct Made {
    uint32_t width, height;
    int components; // 1 or 3
    // Only component 0 takes these factors. The chroma stays at libjpeg's default of 1x1, so luma
    // 2x2 halves the chroma both ways and 2x1 halves it across only.
    int lumaH, lumaV;
    int quality;
    bool optimized = false;
};

// What libjpeg writes with made's settings and, where given, more.
std::vector<uint8_t> MakeJpeg(const Made &made, unsigned seed = 1,
                              void (*more)(jpeg_compress_struct *) = nullptr) {
    return LibjpegEncoded(
        made.width, made.height, made.components, made.components == 1 ? JCS_GRAYSCALE : JCS_RGB,
        PhotoLike(made.width, made.height, made.components, seed), [&](jpeg_compress_struct *info) {
            jpeg_set_quality(info, made.quality, TRUE);
            info->comp_info[0].h_samp_factor = made.lumaH;
            info->comp_info[0].v_samp_factor = made.lumaV;
            info->optimize_coding = made.optimized ? TRUE : FALSE;
            // Runs last, so that it can override what was set above, as the 4:1:1 case does with
            // the luma factor.
            if (more)
                more(info);
        });
}

// Labels a failure by its row of the table, such as "200x150 c3 2x2 q95 optimized".
std::string Name(const Made &made) {
    return std::to_string(made.width) + "x" + std::to_string(made.height) + " c" +
           std::to_string(made.components) + " " + std::to_string(made.lumaH) + "x" +
           std::to_string(made.lumaV) + " q" + std::to_string(made.quality) +
           (made.optimized ? " optimized" : "");
}

// Every row of the split decode, or none where it declines the file.
std::optional<std::vector<uint8_t>> SplitDecode(const std::vector<uint8_t> &jpeg, WorkerPool &pool,
                                                const JpegSplit &split, uint32_t width,
                                                uint32_t height) {
    // A declined file gives nullopt, but a row that fails gives an empty vector. The caller's
    // check for a value passes on the latter and its comparison of pixels then fails, so the two
    // cases stay apart.
    std::unique_ptr<SplitJpegDecode> decode = SplitJpegDecode::Open(jpeg, pool, split);
    if (!decode)
        return std::nullopt;
    // Three bytes a pixel for grey files too, to match the BGR pixels of the serial decode.
    std::vector<uint8_t> pixels(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        if (decode->ReadRow(&pixels[size_t{y} * width * 3]))
            return std::vector<uint8_t>{};
    return pixels;
}

// Sizes on and off the block grid. With luma 2x2 a coded unit covers 16x16 pixels, so 64x48 is
// exactly 4 by 3 units, while 61x47 needs as many but leaves 3 columns and 1 row of the last ones
// unused. Others are one pixel wide, a single row of units high, or very long.
const Made Sampled[] = {
    {64, 48, 3, 1, 1, 90},         {64, 48, 3, 2, 1, 90},         {64, 48, 3, 2, 2, 90},
    {64, 48, 3, 1, 2, 90},         {64, 48, 1, 1, 1, 90},         {61, 47, 3, 2, 2, 75},
    {1, 300, 3, 2, 2, 90},         {1, 300, 1, 1, 1, 50},         {1, 300, 3, 1, 2, 100},
    {8191, 20, 3, 2, 2, 90},       {8193, 17, 3, 2, 1, 90},       {8191, 9, 1, 1, 1, 90},
    {300, 16, 3, 2, 2, 90},        {300, 7, 3, 1, 1, 90},         {40, 16000, 3, 2, 2, 40},
    {24, 30000, 1, 1, 1, 60},      {200, 150, 3, 2, 2, 10},       {200, 150, 3, 2, 2, 100},
    {200, 150, 3, 1, 1, 100},      {200, 150, 3, 2, 2, 95, true}, {333, 211, 3, 1, 2, 85, true},
    {333, 211, 1, 1, 1, 30, true}, {333, 211, 3, 2, 1, 20, true},
};

TEST(SplitJpegDecode, EqualsTheSerialDecodeBitForBit) {
    WorkerPool pool(4);
    for (const Made &made : Sampled) {
        const std::vector<uint8_t> jpeg = MakeJpeg(made);
        const std::optional<BgrImage> serial = DecodeJpegBytes(jpeg, uint64_t{1} << 30);
        ASSERT_TRUE(serial) << Name(made);
        // Each file is decoded under three different splits, since the pixels must not depend on
        // how the work is divided.
        for (const JpegSplit split :
             {JpegSplit{2, 1, 2}, JpegSplit{7, 2, 3}, JpegSplit{16, 5, 8}}) {
            const std::optional<std::vector<uint8_t>> split_ =
                SplitDecode(jpeg, pool, split, made.width, made.height);
            ASSERT_TRUE(split_) << Name(made) << " walkers " << split.walkers;
            EXPECT_TRUE(*split_ == serial->pixels) << Name(made) << " walkers " << split.walkers;
        }
    }
}

} // namespace

namespace {

// Where the entropy-coded data begins: after the scan's header.
size_t DataStart(const std::vector<uint8_t> &jpeg) {
    // Begins after the two bytes of the SOI marker, which has no length field, and steps from one
    // header segment to the next.
    for (size_t at = 2; at + 4 < jpeg.size();) {
        // The big-endian length counts its own two bytes but not the marker's two. Length bytes 00
        // 10 mean 16, so the next segment is at + 18.
        const size_t next = at + 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
        // 0xDA is the start of scan. Its header has a length like the others, so next is already
        // the first byte of coded data.
        if (jpeg[at + 1] == 0xDA)
            return next;
        at = next;
    }
    // Without a scan the result is the end of the file, so it is still a valid size or offset.
    return jpeg.size();
}

// What the split decoder must leave to the serial decode, which decodes
// each of them.
TEST(SplitJpegDecode, LeavesUnusualFilesToTheSerialDecode) {
    WorkerPool pool(4);
    const Made made = {160, 120, 3, 2, 2, 90};
    const struct {
        const char *name;
        void (*more)(jpeg_compress_struct *);
    } unusual[] = {
        {"progressive", [](jpeg_compress_struct *info) { jpeg_simple_progression(info); }},
        {"restart markers", [](jpeg_compress_struct *info) { info->restart_in_rows = 2; }},
        {"arithmetic coding", [](jpeg_compress_struct *info) { info->arith_code = TRUE; }},
        {"4:1:1", [](jpeg_compress_struct *info) { info->comp_info[0].h_samp_factor = 4; }},
        {"chroma sampled 2x2 under luma 2x2",
         [](jpeg_compress_struct *info) {
             info->comp_info[0].h_samp_factor = info->comp_info[0].v_samp_factor = 2;
             info->comp_info[1].h_samp_factor = 2;
         }},
        {"a scan for each component",
         [](jpeg_compress_struct *info) {
             // Static because libjpeg keeps only the pointer and reads the scans when compression
             // starts, after this lambda has returned.
             static jpeg_scan_info scans[3];
             for (int c = 0; c < 3; ++c)
                 scans[c] = {1, {c}, 0, 63, 0, 0};
             // Each scan holds one component with all coefficients, 0 to 63, at full precision:
             // still a sequential file, but with its components not interleaved.
             info->scan_info = scans;
             info->num_scans = 3;
         }},
    };
    for (const auto &file : unusual) {
        const std::vector<uint8_t> jpeg = MakeJpeg(made, 3, file.more);
        // The file must decode serially first, so that a refusal below is not merely due to a
        // broken file.
        ASSERT_TRUE(DecodeJpegBytes(jpeg, uint64_t{1} << 30)) << file.name;
        EXPECT_FALSE(SplitJpegDecode::Open(jpeg, pool, JpegSplit{4, 1, 2})) << file.name;
    }
    const std::vector<uint8_t> usual = MakeJpeg(made, 3);
    // The same picture without the unusual setting is taken, which ties the refusals above to the
    // settings.
    ASSERT_TRUE(SplitJpegDecode::Open(usual, pool, JpegSplit{4, 1, 2}));
    // bytes left over between the data and EOI, which libjpeg warns of
    std::vector<uint8_t> extra = usual;
    // end() - 2 is where the EOI marker begins. Neither added byte is 0xFF, so they read as coded
    // data and not as a marker.
    extra.insert(extra.end() - 2, {0x12, 0x34});
    EXPECT_FALSE(SplitJpegDecode::Open(extra, pool, JpegSplit{4, 1, 2}));
}

// The outcome of a decode: every row, or the failure and the row it came at.
struct Outcome {
    std::vector<uint8_t> pixels;
    std::optional<Failure> failure;
    // Counts the rows asked for, the failing one included: a failure in the row with index 5
    // leaves 6. It stays 0 when opening or Start fails, and equals the height when Finish does.
    uint32_t row = 0;
};

// Decodes as the host does, through the format's source. A null pool means no threads are lent,
// which gives the serial outcome to compare with.
Outcome DecodeThroughSource(const std::vector<uint8_t> &jpeg, WorkerPool *pool) {
    Outcome outcome;
    // The stream is opened for reading only, so the bytes behind the const_cast are not written.
    FILE *file = fmemopen(const_cast<uint8_t *>(jpeg.data()), jpeg.size(), "rb");
    Failure failure{HostError::CorruptImage, ""};
    std::unique_ptr<ImageSource> source =
        JpegFormat.openSource(file, DecodeLimits{uint64_t{1} << 30}, &failure);
    if (!source) {
        outcome.failure = failure;
    } else {
        // The threads are lent before Start, so the source has them by the time decoding begins.
        if (pool)
            source->LendThreads(*pool);
        outcome.failure = source->Start(uint64_t{1} << 30);
        const size_t rowBytes = static_cast<size_t>(source->Width()) * 3;
        outcome.pixels.resize(rowBytes * static_cast<size_t>(source->Height()));
        for (; !outcome.failure && outcome.row < static_cast<uint32_t>(source->Height());
             ++outcome.row)
            outcome.failure = source->ReadRow(&outcome.pixels[outcome.row * rowBytes]);
        if (!outcome.failure)
            outcome.failure = source->Finish();
        // The source was opened on this stream, so it is destroyed while the stream is still open.
        source.reset();
    }
    std::fclose(file);
    return outcome;
}

void ExpectSameOutcome(const Outcome &split, const Outcome &serial, const std::string &name) {
    // An assertion, because the lines below dereference both failures once the serial one is known
    // to exist.
    ASSERT_EQ(split.failure.has_value(), serial.failure.has_value()) << name;
    if (serial.failure) {
        EXPECT_EQ(split.failure->error, serial.failure->error) << name;
        EXPECT_EQ(split.failure->detail, serial.failure->detail) << name;
        EXPECT_EQ(split.row, serial.row) << name;
    } else {
        // Pixels are compared only when both decodes succeed. After a failure the rows not reached
        // hold just the zeros of the resize.
        EXPECT_TRUE(split.pixels == serial.pixels) << name;
    }
}

// Damage where the walkers' parts meet, and elsewhere: the host's decoder
// with threads gives what it gives without them, pixels or message.
TEST(SplitJpegDecode, DamagedDataGivesTheSerialOutcome) {
    WorkerPool pool(4);
    const Made made = {1800, 1200, 3, 2, 2, 90};
    const std::vector<uint8_t> jpeg = MakeJpeg(made, 9);
    // The length leaves out the two bytes of EOI, so the edges below divide the coded data alone.
    const size_t start = DataStart(jpeg), length = jpeg.size() - 2 - start;
    ExpectSameOutcome(DecodeThroughSource(jpeg, &pool), DecodeThroughSource(jpeg, nullptr),
                      "whole");
    std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged;
    // Starts from 1, as only the inner edges are wanted. With 4 threads and 1000 bytes of data
    // they lie 250, 500 and 750 bytes after start.
    for (size_t part = 1; part < pool.Threads(); ++part) {
        const size_t edge = start + length * part / pool.Threads();
        for (const long off : {-3L, 0L, 2L, 40L}) {
            const size_t at = static_cast<size_t>(static_cast<long>(edge) + off);
            std::vector<uint8_t> flipped = jpeg;
            // XOR with a nonzero mask changes the byte whatever it was, so the copy does differ
            // from the original.
            flipped[at] ^= 0x5A;
            damaged.emplace_back("flipped at " + std::to_string(at), flipped);
            std::vector<uint8_t> ones = jpeg;
            std::fill(ones.begin() + static_cast<long>(at),
                      ones.begin() + static_cast<long>(at) + 6, 0xFE);
            damaged.emplace_back("ones at " + std::to_string(at), ones);
            std::vector<uint8_t> marker = jpeg;
            // FF D3 is a restart marker, in a file whose header announces no restarts.
            marker[at] = 0xFF;
            marker[at + 1] = 0xD3;
            damaged.emplace_back("a restart marker at " + std::to_string(at), marker);
        }
        std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<long>(edge));
        // EOI is put back, so the coded data ends early while the file still closes properly.
        cut.insert(cut.end(), {0xFF, 0xD9});
        damaged.emplace_back("cut at " + std::to_string(edge), cut);
    }
    std::vector<uint8_t> late = jpeg;
    // The last two bytes are EOI, so this is the last but one byte of the coded data.
    late[jpeg.size() - 4] ^= 0x81;
    damaged.emplace_back("flipped near the end", late);
    for (const auto &[name, bytes] : damaged)
        ExpectSameOutcome(DecodeThroughSource(bytes, &pool), DecodeThroughSource(bytes, nullptr),
                          name);
}

// Large enough to be split through the host's decoder, and the same.
TEST(SplitJpegDecode, TheHostsDecoderSplitsALargeFile) {
    WorkerPool pool(4);
    for (const Made &made : {Made{2000, 1100, 3, 2, 2, 90}, Made{1500, 1500, 1, 1, 1, 80}}) {
        const std::vector<uint8_t> jpeg = MakeJpeg(made, 4);
        // Opened directly first, because the outcome from the host's decoder does not tell which
        // way the file was decoded.
        ASSERT_TRUE(SplitJpegDecode::Open(jpeg, pool, JpegSplit{4, 8, 5})) << Name(made);
        const Outcome split = DecodeThroughSource(jpeg, &pool);
        ASSERT_FALSE(split.failure) << Name(made);
        EXPECT_TRUE(split.pixels == DecodeJpegBytes(jpeg, uint64_t{1} << 30)->pixels) << Name(made);
    }
}

} // namespace

namespace {

// A grey image whose every block adds 2047 to the DC prediction, as
// damaged data may: the predictions pass what a coefficient holds, which
// libjpeg's wrap; a band cannot begin where its first value has no code,
// and begins where it has one.
TEST(SplitJpegDecode, PredictionsPastWhatACoefficientHoldsWrapAsTheSerialOnes) {
    WorkerPool pool(4);
    // Serves as height and as block count: 64 pixels are 8 blocks across and 40000 rows are 5000
    // blocks down, which makes 40000. The prediction passes 32767 at the 17th block, where 17 *
    // 2047 is 34799.
    const uint32_t blocks = 40000;
    Made made = {64, blocks, 1, 1, 1, 100};
    std::vector<uint8_t> jpeg = MakeJpeg(made);
    // Keeps the headers, with the Huffman tables the codes below belong to, and drops the
    // picture's own data. A block takes 9 + 11 + 4 = 24 bits, the bytes FF 7F FA, and a 00 must
    // follow the FF in coded data. Blocks thus end on whole bytes and need no padding before EOI.
    jpeg.resize(DataStart(jpeg));
    // category 11 (111111110), 2047 (eleven ones), end of block (1010)
    for (uint32_t b = 0; b < blocks; ++b)
        jpeg.insert(jpeg.end(), {0xFF, 0x00, 0x7F, 0xFA});
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    const std::optional<BgrImage> serial = DecodeJpegBytes(jpeg, uint64_t{1} << 30);
    ASSERT_TRUE(serial);
    const std::optional<std::vector<uint8_t>> split =
        SplitDecode(jpeg, pool, JpegSplit{5, 4, 3}, made.width, made.height);
    ASSERT_TRUE(split);
    EXPECT_TRUE(*split == serial->pixels);
}

} // namespace
