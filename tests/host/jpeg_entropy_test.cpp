// A JPEG's entropy coding changes its bytes, never its pixels: Huffman
// tables made for the image make photo-like images smaller than the
// standard tables do, and progressive scans are written when asked for.
#include "formats/jpeg/jpeg_format.h"
#include "image_files.h"
#include "photo_like.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>

namespace {

// One JPEG in both forms the test compares: its bytes, for their size and inequality, and the
// pixels decoded from those same bytes.
struct Encoded {
    std::vector<uint8_t> bytes;
    Decoded decoded;
};

// Encodes in memory, then goes through a file because ReadJpeg takes a path. Each call reuses
// photo.jpg in dir, so the pixels have to be read back before the next call writes over it.
Encoded Encode(const ScratchDirectory &dir, const std::vector<uint8_t> &pixels, int32_t width,
               int32_t height, const EncodeSettings &settings) {
    Encoded encoded{PhotoLikeFile(JpegFormat, pixels, width, height, ImageMetadata{}, settings)};
    WriteFile(dir / "photo.jpg", encoded.bytes);
    encoded.decoded = ReadJpeg(dir / "photo.jpg");
    return encoded;
}

bool Progressive(const std::vector<uint8_t> &jpeg) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    // The source reads from jpeg's own storage without copying it, so the vector must outlive
    // info.
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    // Reading the header goes as far as the first scan's start, past the frame header that sets
    // progressive_mode; no pixels are decoded.
    jpeg_read_header(&info, TRUE);
    const bool progressive = info.progressive_mode;
    jpeg_destroy_decompress(&info);
    return progressive;
}

TEST(JpegEntropy, TablesMadeForThePhotoShrinkItAndProgressiveScansAreAsked) {
    ScratchDirectory dir;
    // Sides that are not whole blocks make the encoder pad: 35 is four blocks of 8 and 3 pixels
    // over, and 1 leaves seven columns to fill.
    const struct {
        int32_t width, height;
        int quality;
        std::optional<ChromaSubsampling> subsampling;
    } cases[] = {{640, 480, 90, {}},
                 {35, 39, 50, ChromaSubsampling::Full},
                 {1001, 75, 97, ChromaSubsampling::HalfAcross},
                 {1, 300, 75, {}}};
    size_t optimized = 0, standard = 0;
    for (const auto &c : cases) {
        const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height);
        const std::vector<uint8_t> pixels = PhotoLikePixels(c.width, c.height);
        EncodeSettings settings;
        settings.jpegQuality = c.quality;
        settings.jpegSubsampling = c.subsampling;
        const Encoded made = Encode(dir, pixels, c.width, c.height, settings);
        // settings carries over from one encode to the next: plain differs from made in
        // jpegOptimize alone, and progressive from plain in jpegProgressive alone.
        settings.jpegOptimize = false;
        const Encoded plain = Encode(dir, pixels, c.width, c.height, settings);
        settings.jpegProgressive = true;
        const Encoded progressive = Encode(dir, pixels, c.width, c.height, settings);
        EXPECT_EQ(made.decoded.pixels, plain.decoded.pixels) << name;
        EXPECT_EQ(progressive.decoded.pixels, plain.decoded.pixels) << name;
        // Without this, the equal pixels above would also pass if jpegOptimize changed nothing.
        EXPECT_NE(made.bytes, plain.bytes) << name;
        EXPECT_FALSE(Progressive(made.bytes)) << name;
        EXPECT_FALSE(Progressive(plain.bytes)) << name;
        EXPECT_TRUE(Progressive(progressive.bytes)) << name;
        optimized += made.bytes.size();
        standard += plain.bytes.size();
    }
    // Only the totals over the four images are compared, so a single small image may come out no
    // smaller.
    EXPECT_LT(optimized, standard);
}

} // namespace
