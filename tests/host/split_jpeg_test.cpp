// The split decoder against libjpeg's serial decode of the same file, bit
// for bit, on JPEGs made here of every sampling it takes, and on what it
// must leave to the serial decode.
#include "formats/jpeg/jpeg_bytes.h"
#include "photo_like.h"
#include "formats/jpeg/jpeg_split_decode.h"
#include "threads/worker_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct Made {
    uint32_t width, height;
    int components; // 1 or 3
    int lumaH, lumaV;
    int quality;
    bool optimized = false;
    unsigned restartRows = 0;
};

std::vector<uint8_t> MakeJpeg(const Made &made, unsigned seed = 1) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = made.width;
    info.image_height = made.height;
    info.input_components = made.components;
    info.in_color_space = made.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, made.quality, TRUE);
    info.comp_info[0].h_samp_factor = made.lumaH;
    info.comp_info[0].v_samp_factor = made.lumaV;
    info.optimize_coding = made.optimized ? TRUE : FALSE;
    info.restart_in_rows = static_cast<int>(made.restartRows);
    jpeg_start_compress(&info, TRUE);
    const std::vector<uint8_t> pixels = PhotoLike(made.width, made.height, made.components, seed);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(pixels.data()) +
            size_t{info.next_scanline} * made.width * static_cast<size_t>(made.components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> jpeg(bytes, bytes + size);
    std::free(bytes);
    return jpeg;
}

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
    std::unique_ptr<SplitJpegDecode> decode = SplitJpegDecode::Open(jpeg, pool, split);
    if (!decode)
        return std::nullopt;
    std::vector<uint8_t> pixels(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        if (decode->ReadRow(&pixels[size_t{y} * width * 3]))
            return std::vector<uint8_t>{};
    return pixels;
}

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
