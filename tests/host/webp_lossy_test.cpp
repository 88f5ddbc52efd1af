// rq-sep's lossy WebP must be byte for byte what libwebp makes of the same
// pixels imported as ARGB on one thread: odd sizes, whose chroma is
// subsampled over a half pixel, alpha, a quality other than the default.
#include "expected_sepia.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>
#include <webp/encode.h>

namespace {

// Tones the decoded pixels with Sepia, then encodes them in-process through libwebp's memory
// writer, giving the bytes the program's output is compared with. Four channels import as BGRA,
// any other count as BGR.
std::vector<uint8_t> EncodedFromArgb(const Decoded &image, int quality) {
    WebPConfig config;
    WebPPicture picture;
    WebPMemoryWriter written;
    EXPECT_TRUE(WebPConfigInit(&config) && WebPPictureInit(&picture));
    WebPMemoryWriterInit(&written);
    config.quality = static_cast<float>(quality);
    // Must be set before the import: with it 0, the import itself would convert the pixels to YUV,
    // and the encoder would start from other data.
    picture.use_argb = 1;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &written;
    const std::vector<uint8_t> toned = Sepia(image.pixels, image.channels);
    // Rows are packed without padding: 35 pixels of 3 channels make a stride of 105 bytes.
    const int stride = picture.width * image.channels;
    EXPECT_TRUE(image.channels == 4 ? WebPPictureImportBGRA(&picture, toned.data(), stride)
                                    : WebPPictureImportBGR(&picture, toned.data(), stride));
    EXPECT_TRUE(WebPEncode(&config, &picture));
    WebPPictureFree(&picture);
    // The picture does not own the writer's buffer, so the bytes outlive WebPPictureFree, but they
    // must be copied before WebPMemoryWriterClear frees them.
    std::vector<uint8_t> bytes(written.mem, written.mem + written.size);
    WebPMemoryWriterClear(&written);
    return bytes;
}

struct LossyCase {
    const char *name;
    uint32_t width, height;
    bool alpha;
    int quality;
};

TEST(WebpLossy, IsWhatLibwebpMakesOfTheSamePixelsAsArgb) {
    const LossyCase cases[] = {
        {"odd sizes", 35, 9, false, 90},
        {"alpha", 17, 5, true, 90},
        {"many macroblocks", 640, 480, false, 90},
        {"many macroblocks with alpha", 333, 211, true, 90},
        {"a lower quality", 200, 150, false, 40},
    };
    ScratchDirectory dir;
    for (const LossyCase &c : cases) {
        PngLayout layout{c.width, c.height,
                         c.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB};
        const std::vector<uint8_t> samples =
            VariedBytes(size_t{c.width} * c.height * (c.alpha ? 4 : 3), 33);
        layout.samples.assign(samples.begin(), samples.end());
        WritePng(dir / "in.png", layout);
        const std::string quality = "--webp-quality=" + std::to_string(c.quality);
        ASSERT_EQ(RunRqSep({quality, dir / "in.png", dir / "out.webp"}).exitStatus, 0) << c.name;
        // The expected side starts from the same PNG the program read, not from samples, which are
        // in the PNG's red-first order while the import takes blue first.
        EXPECT_EQ(ReadFile(dir / "out.webp"), EncodedFromArgb(ReadPng(dir / "in.png"), c.quality))
            << c.name;
    }
}

} // namespace
