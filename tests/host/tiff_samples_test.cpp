// TIFF samples as they are stored: 16-bit grey and colour, with alpha
// associated or not, reduced to 8 bits as a 16-bit PNG's are, and tiled
// palettes. Each case is the same picture as a PNG, and rq-sep must make
// the same pixels of both.
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32_t Width = 23, Height = 9;
constexpr size_t Pixels = size_t{Width} * Height;

struct SamplesCase {
    const char *name;
    TiffLayout tiff;
    PngLayout png;
};

// 16-bit values over the whole range, the low byte varied too, so that
// truncating and rounding differ.
std::vector<uint16_t> Deep(size_t count, unsigned seed) {
    const std::vector<uint8_t> bytes = VariedBytes(2 * count, seed);
    std::vector<uint16_t> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return values;
}

// Alphas mostly low, where premultiplying loses the most: 0, 1/255 and a
// few steps of it, and opaque.
uint16_t LowAlpha(size_t i) {
    const uint16_t steps[] = {0, 257, 514, 257 * 7, 257 * 15, 65535};
    return steps[i % 6];
}

TiffLayout Tiff(int bits, int samples, int photometric, int alpha) {
    TiffLayout layout{Width, Height, bits, samples, photometric, alpha};
    layout.rowsPerStrip = 4;
    return layout;
}

PngLayout Png(int colorType, int bitDepth) {
    PngLayout layout{Width, Height, colorType, bitDepth};
    return layout;
}

SamplesCase GreyDeep() {
    SamplesCase c{"16-bit grey", Tiff(16, 1, PHOTOMETRIC_MINISBLACK, 0),
                  Png(PNG_COLOR_TYPE_GRAY, 16)};
    c.tiff.samples_ = Deep(Pixels, 31);
    c.png.samples = c.tiff.samples_;
    return c;
}

SamplesCase GreyAlphaDeep() {
    SamplesCase c{"16-bit grey and alpha",
                  Tiff(16, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA),
                  Png(PNG_COLOR_TYPE_GRAY_ALPHA, 16)};
    const std::vector<uint16_t> grey = Deep(Pixels, 32), alpha = Deep(Pixels, 33);
    for (size_t i = 0; i < Pixels; ++i)
        c.tiff.samples_.insert(c.tiff.samples_.end(), {grey[i], alpha[i]});
    c.png.samples = c.tiff.samples_;
    return c;
}

SamplesCase RgbaUnassociated() {
    SamplesCase c{"16-bit RGBA, unassociated, low alpha",
                  Tiff(16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA),
                  Png(PNG_COLOR_TYPE_RGB_ALPHA, 16)};
    const std::vector<uint16_t> colour = Deep(3 * Pixels, 34);
    for (size_t i = 0; i < Pixels; ++i)
        c.tiff.samples_.insert(c.tiff.samples_.end(),
                               {colour[3 * i], colour[3 * i + 1], colour[3 * i + 2], LowAlpha(i)});
    c.png.samples = c.tiff.samples_;
    return c;
}

// Colours of multiples of 255 over alphas of multiples of 257 premultiply
// exactly, so undoing it gives the PNG's colours back.
SamplesCase RgbaAssociated() {
    SamplesCase c{"16-bit RGBA, associated, low alpha",
                  Tiff(16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA),
                  Png(PNG_COLOR_TYPE_RGB_ALPHA, 16)};
    const std::vector<uint8_t> levels = VariedBytes(3 * Pixels, 35);
    for (size_t i = 0; i < Pixels; ++i) {
        const uint16_t alpha = LowAlpha(i);
        for (int channel = 0; channel < 3; ++channel) {
            const uint32_t colour = levels[3 * i + static_cast<size_t>(channel)] * 255u;
            c.tiff.samples_.push_back(static_cast<uint16_t>(colour * alpha / 65535));
            c.png.samples.push_back(static_cast<uint16_t>(alpha ? colour : 0));
        }
        c.tiff.samples_.push_back(alpha);
        c.png.samples.push_back(alpha);
    }
    return c;
}

SamplesCase RgbDeepTiled() {
    SamplesCase c{"16-bit RGB in tiles", Tiff(16, 3, PHOTOMETRIC_RGB, 0),
                  Png(PNG_COLOR_TYPE_RGB, 16)};
    c.tiff.tileSize = 16;
    c.tiff.samples_ = Deep(3 * Pixels, 36);
    c.png.samples = c.tiff.samples_;
    return c;
}

// What tiffcp -t makes of a palette image: uncompressed 8-bit tiles.
SamplesCase PaletteTiled() {
    SamplesCase c{"8-bit palette in uncompressed tiles", Tiff(8, 1, PHOTOMETRIC_PALETTE, 0),
                  Png(PNG_COLOR_TYPE_PALETTE, 8)};
    c.tiff.tileSize = 16;
    c.tiff.compression = COMPRESSION_NONE;
    c.tiff.colormap.resize(3 * 256);
    const std::vector<uint8_t> entries = VariedBytes(3 * 256, 37);
    for (size_t i = 0; i < 256; ++i)
        for (size_t channel = 0; channel < 3; ++channel) {
            c.tiff.colormap[channel * 256 + i] =
                static_cast<uint16_t>(entries[3 * i + channel] * 257);
            c.png.palette.push_back(entries[3 * i + channel]);
        }
    for (uint8_t index : VariedBytes(Pixels, 38))
        c.tiff.samples_.push_back(index);
    c.png.samples = c.tiff.samples_;
    return c;
}

// 8-bit samples with no alpha to undo, as most files hold them, which
// take a path of their own.
SamplesCase Shallow(const char *name, int samples, int photometric, int alpha, int colorType,
                    unsigned seed) {
    SamplesCase c{name, Tiff(8, samples, photometric, alpha), Png(colorType, 8)};
    for (uint8_t sample : VariedBytes(static_cast<size_t>(samples) * Pixels, seed))
        c.tiff.samples_.push_back(sample);
    c.png.samples = c.tiff.samples_;
    return c;
}

TEST(TiffSamples, EachReadsAsTheSamePictureAsAPng) {
    ScratchDirectory dir;
    for (const SamplesCase &c :
         {GreyDeep(), GreyAlphaDeep(), RgbaUnassociated(), RgbaAssociated(), RgbDeepTiled(),
          PaletteTiled(),
          Shallow("8-bit grey", 1, PHOTOMETRIC_MINISBLACK, 0, PNG_COLOR_TYPE_GRAY, 41),
          Shallow("8-bit grey and alpha", 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA,
                  PNG_COLOR_TYPE_GRAY_ALPHA, 42),
          Shallow("8-bit RGB", 3, PHOTOMETRIC_RGB, 0, PNG_COLOR_TYPE_RGB, 43),
          Shallow("8-bit RGBA, unassociated", 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA,
                  PNG_COLOR_TYPE_RGB_ALPHA, 44)}) {
        WriteTiff(dir / "in.tif", c.tiff);
        WritePng(dir / "in.png", c.png);
        const ProgramResult viaTiff = RunRqSep({dir / "in.tif", dir / "tiff.png"});
        const ProgramResult viaPng = RunRqSep({dir / "in.png", dir / "png.png"});
        ASSERT_EQ(viaTiff.exitStatus, 0) << c.name << ": " << viaTiff.err;
        ASSERT_EQ(viaPng.exitStatus, 0) << c.name << ": " << viaPng.err;
        const Decoded fromTiff = ReadPng(dir / "tiff.png"), fromPng = ReadPng(dir / "png.png");
        EXPECT_EQ(fromTiff.channels, fromPng.channels) << c.name;
        EXPECT_EQ(fromTiff.pixels, fromPng.pixels) << c.name;
    }
}

// A strip of 16-bit RGBA is held as stored, eight bytes a pixel, and
// counted so in --max-memory.
TEST(TiffSamples, AStripOf16BitSamplesIsCountedAtItsSize) {
    ScratchDirectory dir;
    TiffLayout layout = Tiff(16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA);
    layout.width = layout.height = 1024;
    layout.rowsPerStrip = 1024;
    layout.samples_.assign(size_t{4} << 20, 40000);
    WriteTiff(dir / "in.tif", layout);
    const ProgramResult result = RunRqSep({"--max-memory", "6M", dir / "in.tif", dir / "out.png"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("out of memory: needs 8 MiB, more than --max-memory 6M"),
              std::string::npos)
        << result.err;
}

// libtiff decodes it with warnings, which must not fail the file; its
// pixels are the JPEG's within what libtiff's own YCbCr conversion and
// upsampling differ from libjpeg's by.
TEST(TiffSamples, AnOldStyleJpegReadsAsItsJpeg) {
    ScratchDirectory dir;
    const uint32_t width = 32, height = 16;
    std::vector<uint8_t> bgr;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            bgr.insert(bgr.end(), {static_cast<uint8_t>(8 * x), static_cast<uint8_t>(16 * y),
                                   static_cast<uint8_t>(200 - 4 * x)});
    WriteJpegWith(dir / "in.jpg", width, height, bgr, 3, JpegExtras{{}, false});
    WriteFile(dir / "in.tif", OldStyleJpegTiff(ReadFile(dir / "in.jpg"), width, height));
    const ProgramResult viaTiff = RunRqSep({dir / "in.tif", dir / "tiff.png"});
    ASSERT_EQ(viaTiff.exitStatus, 0) << viaTiff.err;
    ASSERT_EQ(RunRqSep({dir / "in.jpg", dir / "jpeg.png"}).exitStatus, 0);
    const Decoded fromTiff = ReadPng(dir / "tiff.png"), fromJpeg = ReadPng(dir / "jpeg.png");
    ASSERT_EQ(fromTiff.pixels.size(), fromJpeg.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < fromTiff.pixels.size(); ++i)
        worst = std::max(worst, std::abs(fromTiff.pixels[i] - fromJpeg.pixels[i]));
    EXPECT_LE(worst, 12);
}

} // namespace
