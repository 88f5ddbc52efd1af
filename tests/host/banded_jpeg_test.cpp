// The banded encoder against libjpeg's serial encode of the same pixels
// with the same settings: the two files decode to the same pixels, and
// other decoders read the banded one as libjpeg does.
#include "formats/jpeg/jpeg_banded_writer.h"
#include "formats/jpeg/jpeg_bytes.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/image_sink.h"
#include "jpeg_test_pictures.h"
#include "run_program.h"
#include "threads/worker_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One picture size with its encoder settings. The luma factors are relative to chroma: 2 x 2
// halves the colour both ways, 1 x 1 keeps it whole.
struct Case {
    uint32_t width, height;
    int lumaH, lumaV;
    int quality;
    // How many pixels a band should have, passed on to BandsFor, which turns it into rows. The
    // cases go from 1 up to 1u << 30, far more than the 30,000 pixels of that picture.
    uint64_t bandPixels;
};

// Both encoders are configured through this one function, so a difference in the decoded pixels
// cannot come from different settings. The lambda copies the case and so does not depend on the
// argument's lifetime.
BandedJpegSetup SetupOf(const Case &made) {
    return {[made](jpeg_compress_struct *info) {
                jpeg_set_quality(info, made.quality, TRUE);
                info->comp_info[0].h_samp_factor = made.lumaH;
                info->comp_info[0].v_samp_factor = made.lumaV;
            },
            nullptr};
}

// The size is taken from the current position, so the file must still stand at the end of what was
// written. A short read gives an empty vector, which no comparison with a real JPEG will match.
// The caller still has to close the file.
std::vector<uint8_t> Contents(FILE *file) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file)));
    std::rewind(file);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        bytes.clear();
    return bytes;
}

std::vector<uint8_t> SerialJpeg(const Case &made, const std::vector<uint8_t> &pixels) {
    return LibjpegEncoded(made.width, made.height, 3, JCS_EXT_BGR, pixels, SetupOf(made).configure);
}

std::vector<uint8_t> BandedJpeg(const Case &made, const std::vector<uint8_t> &pixels,
                                WorkerPool &pool) {
    FILE *file = std::tmpfile();
    std::optional<JpegBands> bands =
        BandedJpegWriter::BandsFor(made.width, SetupOf(made), made.bandPixels);
    EXPECT_TRUE(bands);
    {
        // The writer lives only inside these braces, so it is gone before the file is read back
        // and closed.
        BandedJpegWriter writer(file, pool, made.width, made.height, *bands, SetupOf(made));
        // Rows go in from top to bottom, packed at three bytes a pixel without padding. WriteRow
        // and Finish return something only on failure, hence the checks for false.
        for (uint32_t y = 0; y < made.height; ++y)
            EXPECT_FALSE(writer.WriteRow(&pixels[size_t{y} * made.width * 3]));
        EXPECT_FALSE(writer.Finish());
    }
    std::vector<uint8_t> jpeg = Contents(file);
    std::fclose(file);
    return jpeg;
}

// How many restart markers the file holds, each checked to be the next in turn.
int RestartsInTurn(const std::vector<uint8_t> &jpeg) {
    int restarts = 0;
    // The restart markers are 0xFFD0 to 0xFFD7, which the mask 0xF8 reduces to 0xD0. Their number
    // wraps after eight, so the ninth must be 0xD0 again; a band written out of its turn would
    // break the sequence.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] & 0xF8) == 0xD0) {
            EXPECT_EQ(jpeg[i + 1], 0xD0 + restarts % 8);
            ++restarts;
        }
    return restarts;
}

TEST(BandedJpegWriter, DecodesToTheSerialEncodesPixels) {
    WorkerPool pool(4);
    // Besides plain sizes there are widths and heights that fill no whole block, such as 61 x 47,
    // pictures one pixel wide, and some lower than a single block row.
    const Case cases[] = {
        {64, 48, 2, 2, 90, 1},          {64, 48, 1, 1, 90, 1},      {64, 48, 2, 1, 75, 700},
        {64, 48, 1, 2, 100, 1},         {61, 47, 2, 2, 10, 1500},   {1, 500, 2, 2, 90, 1},
        {1, 500, 1, 1, 50, 40},         {8191, 40, 2, 2, 90, 8191}, {8193, 33, 1, 1, 95, 1},
        {300, 16, 2, 2, 90, 1},         {300, 7, 1, 1, 90, 1},      {40, 3000, 2, 2, 40, 1},
        {200, 150, 2, 2, 90, 1u << 30},
    };
    for (const Case &made : cases) {
        const std::string name = std::to_string(made.width) + "x" + std::to_string(made.height) +
                                 " " + std::to_string(made.lumaH) + "x" +
                                 std::to_string(made.lumaV) + " q" + std::to_string(made.quality);
        const std::vector<uint8_t> pixels = PhotoLike(made.width, made.height, 3, made.width);
        const std::vector<uint8_t> banded = BandedJpeg(made, pixels, pool);
        const std::optional<BgrImage> serial =
            DecodeJpegBytes(SerialJpeg(made, pixels), uint64_t{1} << 30);
        const std::optional<BgrImage> joined = DecodeJpegBytes(banded, uint64_t{1} << 30);
        // Stops the test here, since both images are dereferenced below.
        ASSERT_TRUE(serial && joined) << name;
        EXPECT_EQ(joined->width, made.width) << name;
        EXPECT_EQ(joined->height, made.height) << name;
        EXPECT_TRUE(joined->pixels == serial->pixels) << name;
        const JpegBands bands =
            *BandedJpegWriter::BandsFor(made.width, SetupOf(made), made.bandPixels);
        // A marker stands between two bands but not after the last, which is why one is taken from
        // the height: with bands of 16 rows, 48 rows give 47 / 16 = 2 markers for three bands.
        EXPECT_EQ(RestartsInTurn(banded), static_cast<int>((made.height - 1) / bands.rows)) << name;
    }
}

// The rows of a binary PPM, as djpeg, ImageMagick and Pillow write them.
std::vector<uint8_t> PpmPixels(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    unsigned width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would lose
    // pixels whose first byte happens to look like a space.
    in.get();
    std::vector<uint8_t> pixels((std::istreambuf_iterator<char>(in)), {});
    // Anything but 8-bit RGB of the full size comes back empty, so the caller's comparison fails.
    return magic == "P6" && maximum == 255 && pixels.size() == size_t{width} * height * 3
               ? pixels
               : std::vector<uint8_t>{};
}

// The host's own sink, banded on a pool and serial without one, on an
// image large enough to be banded; djpeg, ImageMagick and Pillow read the
// banded file to libjpeg's pixels.
TEST(BandedJpegWriter, TheSinksBandedFileIsReadByOtherDecoders) {
    const uint32_t width = 2048, height = 1100;
    const std::vector<uint8_t> pixels = PhotoLike(width, height, 3, 5);
    std::vector<uint8_t> files[2];
    // bands share one set of tables: the standard ones
    EncodeSettings standardTables;
    standardTables.jpegOptimize = false;
    // No threads gives the serial file, kept in files[0], and four give the banded one, in
    // files[1].
    for (const size_t threads : {size_t{0}, size_t{4}}) {
        WorkerPool pool(threads);
        FILE *file = std::tmpfile();
        Failure failure{HostError::CannotWrite, ""};
        std::vector<std::string> warnings;
        std::unique_ptr<ImageSink> sink = JpegFormat.openSink(
            file, {static_cast<int32_t>(width), static_cast<int32_t>(height), 3}, ImageMetadata{},
            standardTables, pool, &warnings, &failure);
        ASSERT_TRUE(sink);
        for (uint32_t y = 0; y < height; ++y)
            ASSERT_FALSE(sink->WriteRow(&pixels[size_t{y} * width * 3]));
        ASSERT_FALSE(sink->Finish(ImageMetadata{}));
        // The sink has to go before the file is read and closed, and before the pool it was given,
        // which ends with this turn of the loop.
        sink.reset();
        files[threads ? 1 : 0] = Contents(file);
        std::fclose(file);
    }
    // Checks that the two files really took different paths; otherwise the equal pixels below
    // would prove nothing about bands.
    EXPECT_EQ(RestartsInTurn(files[0]), 0);
    EXPECT_GT(RestartsInTurn(files[1]), 1);
    const std::optional<BgrImage> serial = DecodeJpegBytes(files[0], uint64_t{1} << 30);
    const std::optional<BgrImage> banded = DecodeJpegBytes(files[1], uint64_t{1} << 30);
    ASSERT_TRUE(serial && banded);
    EXPECT_TRUE(banded->pixels == serial->pixels);

    ScratchDirectory scratch;
    const std::string jpeg = scratch / "banded.jpg";
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before another program opens it.
    std::ofstream(jpeg, std::ios::binary)
        .write(reinterpret_cast<const char *>(files[1].data()),
               static_cast<std::streamsize>(files[1].size()));
    // The decoded pixels are blue first while a PPM is red first, so the outer two bytes of each
    // pixel are swapped.
    std::vector<uint8_t> rgb = banded->pixels;
    for (size_t i = 0; i < rgb.size(); i += 3)
        std::swap(rgb[i], rgb[i + 2]);
    const std::string readers[] = {
        "djpeg -outfile " + scratch / "djpeg.ppm" + " " + jpeg,
        "convert " + jpeg + " " + scratch / "magick.ppm",
        "/usr/bin/python3 -c \"from PIL import Image; Image.open('" + jpeg + "').save('" +
            scratch / "pillow.ppm" + "')\"",
    };
    // In the same order as the commands above, as the loop pairs them by index.
    const std::string written[] = {"djpeg.ppm", "magick.ppm", "pillow.ppm"};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(std::system(readers[i].c_str()), 0) << readers[i];
        EXPECT_TRUE(PpmPixels(scratch / written[i]) == rgb) << written[i];
    }
}

} // namespace

namespace {

// Settings whose bands could not share one header are left to the serial
// encode.
TEST(BandedJpegWriter, LeavesWhatBandsCannotShareToTheSerialEncode) {
    // Takes a plain function pointer, so the lambdas passed in cannot capture anything.
    const auto with = [](void (*more)(jpeg_compress_struct *)) {
        return BandedJpegSetup{more, nullptr};
    };
    // The control: the same width and band size with nothing changed is accepted, so each refusal
    // below is due to its one setting.
    EXPECT_TRUE(BandedJpegWriter::BandsFor(640, with([](jpeg_compress_struct *) {}), 1 << 16));
    // Optimised Huffman tables are made from the statistics of the pixels coded, so every band
    // would need its own.
    EXPECT_FALSE(BandedJpegWriter::BandsFor(
        640, with([](jpeg_compress_struct *info) { info->optimize_coding = TRUE; }), 1 << 16));
    // A progressive file codes the picture in several scans, not in one run from top to bottom
    // that could be cut into bands.
    EXPECT_FALSE(BandedJpegWriter::BandsFor(
        640, with([](jpeg_compress_struct *info) { jpeg_simple_progression(info); }), 1 << 16));
    EXPECT_FALSE(BandedJpegWriter::BandsFor(
        640, with([](jpeg_compress_struct *info) { info->arith_code = TRUE; }), 1 << 16));
    EXPECT_FALSE(BandedJpegWriter::BandsFor(
        640, with([](jpeg_compress_struct *info) { jpeg_set_colorspace(info, JCS_GRAYSCALE); }),
        1 << 16));
}

} // namespace
