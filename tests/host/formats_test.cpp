// BMP, TIFF and WebP in and out: every BMP header, depth and compression,
// TIFF strips and tiles of each sample layout, WebP lossy and lossless,
// each read exactly; lossless round trips through every output format
// exact to the colour model with alpha kept; malformed BMPs refused; a
// large bottom-up BMP streamed.
#include "expect_peak.h"
#include "format_files.h"
#include "expected_sepia.h"
#include "image_files.h"
#include "program_directory.h"
#include "run_program.h"
#include "sepia_closed_form.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstring>

namespace {

uint8_t Scaled(uint32_t value, uint32_t mask) {
    if (!mask)
        return 255;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const uint32_t maximum = mask >> shift;
    return static_cast<uint8_t>((uint64_t{(value & mask) >> shift} * 255 + maximum / 2) / maximum);
}

// What a BMP of uncompressed pixels holds, as the format defines it.
std::vector<uint8_t> ExpectedBmp(const BmpLayout &layout, int channels) {
    std::array<uint32_t, 4> masks = layout.masks;
    if (layout.compression == 0 && layout.bitCount == 16)
        masks = {0x7C00, 0x03E0, 0x001F, 0};
    if (layout.compression == 0 && layout.bitCount == 32)
        masks = {0xFF0000, 0xFF00, 0xFF, 0};
    std::vector<uint8_t> out;
    for (uint32_t value : layout.pixels) {
        if (layout.bitCount <= 8) {
            const auto &colour = layout.palette.at(value);
            out.insert(out.end(), colour.begin(), colour.end());
        } else if (layout.bitCount == 24) {
            out.insert(out.end(), {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                   static_cast<uint8_t>(value >> 16)});
        } else {
            out.insert(out.end(),
                       {Scaled(value, masks[2]), Scaled(value, masks[1]), Scaled(value, masks[0])});
        }
        if (channels == 4)
            out.push_back(Scaled(value, masks[3]));
    }
    return out;
}

std::vector<uint32_t> Values(size_t count, uint32_t modulo, unsigned seed) {
    std::vector<uint32_t> values(count);
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        values[i] = modulo ? (seed >> 8) % modulo : seed;
    }
    return values;
}

std::vector<std::array<uint8_t, 3>> Palette(size_t count) {
    std::vector<std::array<uint8_t, 3>> palette;
    for (size_t i = 0; i < count; ++i)
        palette.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11),
                           static_cast<uint8_t>(i * 91 + 5)});
    return palette;
}

struct BmpCase {
    const char *name;
    BmpLayout layout;
    int channels;
    std::vector<uint8_t> expected = {}; // where the pixels do not say it plainly: RLE
};

std::vector<BmpCase> BmpCases() {
    std::vector<BmpCase> cases;
    BmpLayout plain{40, 24, 0, 5, 3};
    plain.pixels = Values(15, 1u << 24, 1);
    cases.push_back({"24-bit bottom-up, rows padded", plain, 3});
    plain.topDown = true;
    cases.push_back({"24-bit top-down", plain, 3});
    BmpLayout core{12, 8, 0, 4, 2};
    core.palette = Palette(3);
    core.pixels = Values(8, 3, 2);
    cases.push_back({"OS/2 core header, 8-bit palette", core, 3});
    BmpLayout one{40, 1, 0, 11, 2};
    one.palette = Palette(2);
    one.pixels = Values(22, 2, 3);
    cases.push_back({"1-bit palette", one, 3});
    BmpLayout four{40, 4, 0, 7, 3};
    four.palette = Palette(16);
    four.pixels = Values(21, 16, 4);
    cases.push_back({"4-bit palette", four, 3});
    BmpLayout rgb555{40, 16, 0, 3, 2};
    rgb555.pixels = Values(6, 1u << 15, 5);
    cases.push_back({"16-bit, 5-5-5 by default", rgb555, 3});
    BmpLayout rgb565{40, 16, 3, 3, 2};
    rgb565.masks = {0xF800, 0x07E0, 0x001F, 0};
    rgb565.pixels = Values(6, 1u << 16, 6);
    cases.push_back({"16-bit 5-6-5 bit fields after the header", rgb565, 3});
    BmpLayout rgbx{40, 32, 0, 3, 2};
    rgbx.pixels = Values(6, 0, 7); // the top byte is padding, not alpha
    cases.push_back({"32-bit without bit fields: no alpha", rgbx, 3});
    BmpLayout v5{124, 32, 3, 3, 2};
    v5.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    v5.pixels = Values(6, 0, 8);
    cases.push_back({"V5 32-bit with an alpha mask", v5, 4});
    BmpLayout v4{108, 32, 3, 2, 2};
    v4.masks = {0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000}; // 10-10-10-2
    v4.pixels = Values(4, 0, 9);
    cases.push_back({"V4 10-bit channels and 2-bit alpha", v4, 4});

    // RLE8: a run, an absolute run (padded), end of line, a delta, end.
    BmpLayout rle8{40, 8, 1, 4, 3};
    rle8.palette = Palette(4);
    rle8.rle = {3, 1, 0, 0,             // bottom row: 1 1 1, end of line; pixel 3 stays 0
                0, 3, 2, 3, 1, 0, 1, 2, // middle row: absolute 2 3 1 (padded), then a 2
                0, 0, 0, 2, 2, 0,       // end of line, a delta two to the right
                2, 3, 0, 1};            // top row from x = 2: 3 3, end of bitmap
    auto bgr = [&](const BmpLayout &layout, std::vector<int> indices) {
        std::vector<uint8_t> out;
        for (int i : indices)
            out.insert(out.end(), layout.palette[static_cast<size_t>(i)].begin(),
                       layout.palette[static_cast<size_t>(i)].end());
        return out;
    };
    cases.push_back({"RLE8 runs, absolute runs, end of line and delta", rle8, 3,
                     bgr(rle8, {0, 0, 3, 3, 2, 3, 1, 2, 1, 1, 1, 0})});
    // A delta that moves up as well as right skips the rest of the bottom
    // row and the whole middle one.
    BmpLayout upward{40, 8, 1, 4, 3};
    upward.palette = Palette(4);
    upward.rle = {2, 1,        // bottom row: 1 1
                  0, 2, 1, 2,  // a delta one to the right and two up
                  1, 3, 0, 1}; // top row's last pixel: 3, end of bitmap
    cases.push_back(
        {"RLE8 delta up two rows", upward, 3, bgr(upward, {0, 0, 0, 3, 0, 0, 0, 0, 1, 1, 0, 0})});
    // RLE4: alternating nibbles and an absolute run of three.
    BmpLayout rle4{40, 4, 2, 5, 1};
    rle4.palette = Palette(16);
    rle4.rle = {2, 0x5A, 0, 3, 0x12, 0x30, 0, 1};
    cases.push_back(
        {"RLE4 runs of two colours and absolute runs", rle4, 3, bgr(rle4, {5, 10, 1, 2, 3})});
    return cases;
}

TEST(Formats, ReadsEveryBmpHeaderDepthAndCompressionExactly) {
    ScratchDirectory dir;
    for (const BmpCase &c : BmpCases()) {
        WriteFile(dir / "in.bmp", BmpFile(c.layout));
        ProgramResult result = RunRqSep({dir / "in.bmp", dir / "out.png"});
        ASSERT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        Decoded out = ReadPng(dir / "out.png");
        EXPECT_EQ(out.channels, c.channels) << c.name;
        const std::vector<uint8_t> expected =
            c.expected.empty() ? ExpectedBmp(c.layout, c.channels) : c.expected;
        EXPECT_EQ(out.pixels, Sepia(expected, c.channels)) << c.name;
    }
}

struct BadBmp {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *reason;
};

TEST(Formats, RefusesMalformedBmps) {
    BmpLayout palette{40, 8, 0, 4, 1};
    palette.palette = Palette(2);
    palette.pixels = {0, 1, 5, 0};
    BmpLayout overlapping{40, 16, 3, 2, 1};
    overlapping.masks = {0xF800, 0x0FE0, 0x001F, 0};
    overlapping.pixels = {1, 2};
    BmpLayout sevenBits{40, 24, 0, 2, 1};
    sevenBits.pixels = {1, 2};
    std::vector<uint8_t> seven = BmpFile(sevenBits);
    seven[28] = 7;
    // a JPEG or PNG stream in place of the pixels, as printers take them
    std::vector<uint8_t> holdingJpeg = BmpFile(sevenBits), holdingPng = BmpFile(sevenBits);
    holdingJpeg[28] = holdingPng[28] = 0;
    holdingJpeg[30] = 4;
    holdingPng[30] = 5;
    std::vector<uint8_t> cut = BmpFile(sevenBits);
    cut.resize(cut.size() - 2);
    BmpLayout longRun{40, 8, 1, 4, 1};
    longRun.palette = Palette(2);
    longRun.rle = {6, 1, 0, 1};
    BmpLayout endless = longRun;
    endless.rle = {2, 1};
    BmpLayout topDownRle = longRun;
    topDownRle.rle = {2, 1, 0, 1};
    topDownRle.topDown = true;
    std::vector<uint8_t> oddHeader = BmpFile(sevenBits);
    oddHeader[14] = 20;
    std::vector<uint8_t> negativeWidth = BmpFile(palette);
    const uint32_t minus100 = static_cast<uint32_t>(-100);
    for (int i = 0; i < 4; ++i) // BITMAPINFOHEADER's width, after the 14-byte file header
        negativeWidth[18 + static_cast<size_t>(i)] = static_cast<uint8_t>(minus100 >> (8 * i));
    const BadBmp cases[] = {
        {"past-palette.bmp", BmpFile(palette),
         "corrupt or truncated image: pixel 2 of row 0 has palette index 5, past the palette of 2"},
        {"overlapping-masks.bmp", BmpFile(overlapping),
         "corrupt or truncated image: bit fields that do not fit the pixel"},
        {"seven-bits.bmp", seven, "unsupported image: 7-bit BMP with compression 0"},
        {"holding-jpeg.bmp", holdingJpeg,
         "unsupported image: a BMP holding a JPEG, which rq-sep does not read"},
        {"holding-png.bmp", holdingPng,
         "unsupported image: a BMP holding a PNG, which rq-sep does not read"},
        {"cut.bmp", cut, "corrupt or truncated image: the pixels run past the end of the file"},
        {"long-run.bmp", BmpFile(longRun),
         "corrupt or truncated image: an RLE run goes past the end of a row"},
        {"endless.bmp", BmpFile(endless),
         "corrupt or truncated image: the RLE data ends before its end code"},
        {"top-down-rle.bmp", BmpFile(topDownRle),
         "corrupt or truncated image: a top-down RLE image"},
        {"odd-header.bmp", oddHeader, "unsupported image: a BMP header of 20 bytes"},
        {"negative-width.bmp", negativeWidth,
         "corrupt or truncated image: a negative width (-100)"},
    };
    ScratchDirectory dir;
    for (const BadBmp &c : cases) {
        WriteFile(dir / c.name, c.bytes);
        ProgramResult result = RunRqSep({dir / c.name, dir / "out.png"});
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_EQ(result.err, "rq-sep: " + dir / c.name + ": " + c.reason + "\n") << c.name;
        EXPECT_FALSE(FileExists(dir / "out.png")) << c.name;
    }
}

// A BMP's size field is often wrong; RLE data ends at its end code, which
// a file names as surely as a pipe does.
TEST(Formats, RleBmpUnderstatingItsSizeReadsFromAFileAsFromAPipe) {
    BmpLayout rle{40, 8, 1, 4, 2};
    rle.palette = Palette(4);
    rle.rle = {4, 1, 0, 0, 4, 2, 0, 1};
    std::vector<uint8_t> understated = BmpFile(rle);
    for (int i = 0; i < 4; ++i) // BITMAPINFOHEADER's image size
        understated[34 + static_cast<size_t>(i)] = i == 0 ? 2 : 0;
    ScratchDirectory dir;
    WriteFile(dir / "right.bmp", BmpFile(rle));
    WriteFile(dir / "understated.bmp", understated);
    ASSERT_EQ(RunRqSep({dir / "right.bmp", dir / "right.png"}).exitStatus, 0);
    ProgramResult fromFile = RunRqSep({dir / "understated.bmp", dir / "file.png"});
    ASSERT_EQ(fromFile.exitStatus, 0) << fromFile.err;
    RunOptions piped;
    piped.pipedInput = dir / "understated.bmp";
    ASSERT_EQ(RunRqSep({"-", dir / "pipe.png"}, piped).exitStatus, 0);
    EXPECT_EQ(ReadPng(dir / "file.png").pixels, ReadPng(dir / "right.png").pixels);
    EXPECT_EQ(ReadPng(dir / "pipe.png").pixels, ReadPng(dir / "right.png").pixels);
}

uint8_t Unpremultiplied(uint8_t value, uint8_t alpha) {
    return alpha ? static_cast<uint8_t>(std::min(255, (value * 255 + alpha / 2) / alpha)) : 0;
}

struct TiffCase {
    const char *name;
    TiffLayout layout;
    int channels;
    std::vector<uint8_t> expected; // blue, green, red (alpha)
};

std::vector<TiffCase> TiffCases() {
    std::vector<TiffCase> cases;
    const uint32_t width = 37, height = 7;
    const size_t pixels = size_t{width} * height;
    std::vector<uint8_t> rgba = VariedBytes(4 * pixels, 12);
    auto layout = [&](int bits, int samples, int photometric, int alpha) {
        TiffLayout l{width, height, bits, samples, photometric, alpha};
        return l;
    };
    // 8-bit RGB in strips, the last one short
    TiffLayout rgb = layout(8, 3, PHOTOMETRIC_RGB, 0);
    std::vector<uint8_t> bgr;
    for (size_t i = 0; i < pixels; ++i) {
        rgb.samples_.insert(rgb.samples_.end(), {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]});
        bgr.insert(bgr.end(), {rgba[4 * i + 2], rgba[4 * i + 1], rgba[4 * i]});
    }
    cases.push_back({"8-bit RGB strips", rgb, 3, bgr});
    TiffLayout tiled = rgb;
    tiled.tileSize = 16;
    cases.push_back({"8-bit RGB tiles, partial at the edges", tiled, 3, bgr});
    // 16-bit: libtiff keeps the high byte
    TiffLayout deep = layout(16, 3, PHOTOMETRIC_RGB, 0);
    for (uint16_t sample : rgb.samples_)
        deep.samples_.push_back(static_cast<uint16_t>(sample << 8 | 0x7F));
    cases.push_back({"16-bit RGB", deep, 3, bgr});
    // unassociated alpha as it is; associated alpha undone
    TiffLayout straight = layout(8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA);
    TiffLayout associated = layout(8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA);
    std::vector<uint8_t> straightBgra, associatedBgra;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t a = rgba[4 * i + 3];
        straight.samples_.insert(straight.samples_.end(),
                                 {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], a});
        straightBgra.insert(straightBgra.end(), {rgba[4 * i + 2], rgba[4 * i + 1], rgba[4 * i], a});
        uint8_t premultiplied[3];
        for (int c = 0; c < 3; ++c)
            premultiplied[c] =
                static_cast<uint8_t>((rgba[4 * i + static_cast<size_t>(c)] * a + 127) / 255);
        associated.samples_.insert(associated.samples_.end(),
                                   {premultiplied[0], premultiplied[1], premultiplied[2], a});
        associatedBgra.insert(associatedBgra.end(), {Unpremultiplied(premultiplied[2], a),
                                                     Unpremultiplied(premultiplied[1], a),
                                                     Unpremultiplied(premultiplied[0], a), a});
    }
    cases.push_back({"8-bit RGBA, unassociated alpha", straight, 4, straightBgra});
    cases.push_back({"8-bit RGBA, associated alpha undone", associated, 4, associatedBgra});
    // Tiles and 16-bit samples are read as stored too, unassociated alpha
    // never premultiplied on the way.
    TiffLayout associatedTiles = associated;
    associatedTiles.tileSize = 16;
    cases.push_back(
        {"8-bit RGBA tiles, associated alpha undone", associatedTiles, 4, associatedBgra});
    TiffLayout straightTiles = straight, deepStraight = layout(16, 4, PHOTOMETRIC_RGB, 0);
    straightTiles.tileSize = 16;
    deepStraight.alpha = EXTRASAMPLE_UNASSALPHA;
    for (uint16_t sample : straight.samples_)
        deepStraight.samples_.push_back(static_cast<uint16_t>(sample << 8 | 0x7F));
    cases.push_back({"8-bit RGBA tiles, unassociated alpha", straightTiles, 4, straightBgra});
    cases.push_back({"16-bit RGBA, unassociated alpha", deepStraight, 4, straightBgra});
    TiffLayout grey = layout(8, 1, PHOTOMETRIC_MINISBLACK, 0);
    TiffLayout greyAlpha = layout(8, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA);
    std::vector<uint8_t> greyBgr, greyBgra;
    for (size_t i = 0; i < pixels; ++i) {
        grey.samples_.push_back(rgba[4 * i]);
        greyAlpha.samples_.insert(greyAlpha.samples_.end(), {rgba[4 * i], rgba[4 * i + 3]});
        greyBgr.insert(greyBgr.end(), {rgba[4 * i], rgba[4 * i], rgba[4 * i]});
        greyBgra.insert(greyBgra.end(), {rgba[4 * i], rgba[4 * i], rgba[4 * i], rgba[4 * i + 3]});
    }
    cases.push_back({"8-bit grey", grey, 3, greyBgr});
    cases.push_back({"8-bit grey with alpha", greyAlpha, 4, greyBgra});
    TiffLayout palette = layout(8, 1, PHOTOMETRIC_PALETTE, 0);
    palette.colormap.resize(3 * 256);
    std::vector<uint8_t> paletteBgr;
    for (int i = 0; i < 256; ++i) {
        palette.colormap[static_cast<size_t>(i)] = static_cast<uint16_t>((i * 7 % 256) * 257);
        palette.colormap[256 + static_cast<size_t>(i)] = static_cast<uint16_t>((255 - i) * 257);
        palette.colormap[512 + static_cast<size_t>(i)] = static_cast<uint16_t>((i * 3 % 256) * 257);
    }
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t index = rgba[4 * i + 1];
        palette.samples_.push_back(index);
        paletteBgr.insert(paletteBgr.end(),
                          {static_cast<uint8_t>(index * 3 % 256), static_cast<uint8_t>(255 - index),
                           static_cast<uint8_t>(index * 7 % 256)});
    }
    cases.push_back({"8-bit palette", palette, 3, paletteBgr});
    return cases;
}

TEST(Formats, ReadsTiffStripsAndTilesOfEverySampleLayout) {
    ScratchDirectory dir;
    for (const TiffCase &c : TiffCases()) {
        WriteTiff(dir / "in.tif", c.layout);
        ProgramResult result = RunRqSep({dir / "in.tif", dir / "out.png"});
        ASSERT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        Decoded out = ReadPng(dir / "out.png");
        EXPECT_EQ(out.channels, c.channels) << c.name;
        EXPECT_EQ(out.pixels, Sepia(c.expected, c.channels)) << c.name;
    }
}

PngLayout VariedRgba(uint32_t width, uint32_t height) {
    PngLayout layout{width, height, PNG_COLOR_TYPE_RGB_ALPHA};
    std::vector<uint8_t> rgba = VariedBytes(size_t{4} * width * height, 13);
    rgba[3] = 0; // transparent, its colour kept by lossless formats
    layout.samples.assign(rgba.begin(), rgba.end());
    return layout;
}

// rq-sep's output in each lossless format, read by that format's own
// library or layout, is the sepia of the input exactly, alpha included.
// Sets the first entry of a little-endian TIFF's first StripOffsets.
void SetFirstStripOffset(std::vector<uint8_t> *tiff, uint32_t offset) {
    auto at16 = [&](size_t i) { return uint32_t{(*tiff)[i]} | uint32_t{(*tiff)[i + 1]} << 8; };
    auto at32 = [&](size_t i) { return at16(i) | at16(i + 2) << 16; };
    const size_t ifd = at32(4);
    for (size_t entry = ifd + 2; entry < ifd + 2 + 12 * at16(ifd); entry += 12) {
        if (at16(entry) != 273)
            continue;
        const size_t place = at32(entry + 4) == 1 ? entry + 8 : at32(entry + 8);
        for (size_t k = 0; k < 4; ++k)
            (*tiff)[place + k] = static_cast<uint8_t>(offset >> (8 * k));
    }
}

// A strip said to lie past the file's end: libtiff's own words for it,
// without the row it has not set.
TEST(Formats, ALyingTiffStripIsToldWithoutAnUnsetRow) {
    ScratchDirectory dir;
    TiffLayout layout{6, 4};
    layout.rowsPerStrip = 4;
    layout.samples_.assign(6 * 4 * 3, 90);
    WriteTiff(dir / "good.tif", layout);
    std::vector<uint8_t> lying = ReadFile(dir / "good.tif");
    SetFirstStripOffset(&lying, static_cast<uint32_t>(lying.size() - 10));
    WriteFile(dir / "lying.tif", lying);
    ProgramResult result = RunRqSep({dir / "lying.tif", dir / "out.png"});
    EXPECT_EQ(result.exitStatus, 1);
    const std::string said = "rq-sep: " + (dir / "lying.tif") +
                             ": corrupt or truncated image: TIFFFillStrip: Read error;";
    EXPECT_EQ(result.err.substr(0, said.size()), said);
    EXPECT_EQ(result.err.find("scanline"), std::string::npos) << result.err;
}

// libjpeg's word that a JPEG-compressed strip is corrupt fails the TIFF
// as it fails a .jpg, and --in-place keeps the damaged file as it was; an
// intact one is toned.
TEST(Formats, DamagedJpegInTiffIsRefused) {
    ScratchDirectory dir;
    TiffLayout layout{64, 64};
    layout.rowsPerStrip = 64;
    layout.compression = 7; // COMPRESSION_JPEG
    const std::vector<uint8_t> varied = VariedBytes(64 * 64 * 3, 7);
    layout.samples_.assign(varied.begin(), varied.end());
    WriteTiff(dir / "intact.tif", layout);
    std::vector<uint8_t> damaged = ReadFile(dir / "intact.tif");
    // the second half of the strip's data zeroed, its last marker kept
    auto at32 = [&](size_t i) {
        return uint32_t{damaged[i]} | uint32_t{damaged[i + 1]} << 8 |
               uint32_t{damaged[i + 2]} << 16 | uint32_t{damaged[i + 3]} << 24;
    };
    const size_t ifd = at32(4), entries = damaged[ifd] | size_t{damaged[ifd + 1]} << 8;
    size_t offset = 0, count = 0;
    for (size_t entry = ifd + 2; entry < ifd + 2 + 12 * entries; entry += 12) {
        const unsigned tag = damaged[entry] | unsigned{damaged[entry + 1]} << 8;
        offset = tag == 273 ? at32(entry + 8) : offset;
        count = tag == 279 ? at32(entry + 8) : count;
    }
    ASSERT_GT(count, 4u);
    std::fill(damaged.begin() + static_cast<ptrdiff_t>(offset + count / 2),
              damaged.begin() + static_cast<ptrdiff_t>(offset + count - 2), 0);
    WriteFile(dir / "damaged.tif", damaged);
    const std::vector<uint8_t> intact = ReadFile(dir / "intact.tif");

    ProgramResult result = RunRqSep({"-q", "--in-place", dir / "intact.tif", dir / "damaged.tif"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err.rfind("rq-sep: " + (dir / "damaged.tif") +
                                   ": corrupt or truncated image: JPEGLib: Corrupt JPEG data",
                               0),
              0u)
        << result.err;
    EXPECT_EQ(ReadFile(dir / "damaged.tif"), damaged);
    EXPECT_NE(ReadFile(dir / "intact.tif"), intact) << "the intact one was not toned";
}

TEST(Formats, LosslessRoundTripsThroughEveryOutputFormatAreExact) {
    ScratchDirectory dir;
    WritePng(dir / "rgb.png", VariedRgbPng(35, 9, 14));
    WritePng(dir / "rgba.png", VariedRgba(17, 5));
    for (const char *name : {"rgb", "rgba"}) {
        const Decoded in = ReadPng(dir / (std::string(name) + ".png"));
        const std::vector<uint8_t> expected = Sepia(in.pixels, in.channels);
        const std::string input = dir / (std::string(name) + ".png");
        ASSERT_EQ(RunRqSep({input, dir / "out.bmp"}).exitStatus, 0);
        EXPECT_EQ(ReadBmp(ReadFile(dir / "out.bmp"), in.channels == 4).pixels, expected) << name;
        ASSERT_EQ(RunRqSep({input, dir / "out.tif"}).exitStatus, 0);
        int channels = 0;
        EXPECT_EQ(ReadTiffPixels(dir / "out.tif", &channels), expected) << name;
        EXPECT_EQ(channels, in.channels) << name;
        ASSERT_EQ(RunRqSep({"--webp-lossless", input, dir / "out.webp"}).exitStatus, 0);
        int width = 0, height = 0;
        std::vector<uint8_t> webp = ReadWebpPixels(dir / "out.webp", &width, &height);
        if (in.channels == 3) // libwebp hands out alpha either way
            for (size_t i = 0, o = 0; i < webp.size(); i += 4, o += 3)
                std::memmove(webp.data() + o, webp.data() + i, 3);
        webp.resize(expected.size());
        EXPECT_EQ(webp, expected) << name;
    }
}

TEST(Formats, LossyWebpIsReadAsLibwebpDecodesIt) {
    ScratchDirectory dir;
    std::vector<uint8_t> bgra = VariedBytes(4 * 24 * 16, 15);
    WriteWebp(dir / "lossy.webp", 24, 16, bgra, false);
    WriteWebp(dir / "lossless.webp", 24, 16, bgra, true);
    for (const char *name : {"lossy.webp", "lossless.webp"}) {
        ASSERT_EQ(RunRqSep({dir / name, dir / "out.png"}).exitStatus, 0) << name;
        int width = 0, height = 0;
        std::vector<uint8_t> decoded = ReadWebpPixels(dir / name, &width, &height);
        EXPECT_EQ(ReadPng(dir / "out.png").pixels, Sepia(decoded, 4)) << name;
    }
}

// A lossy WebP is decoded as its file is fed, a piece at a time, and the
// rows read are given back: one of 48 MiB of pixels, its file of many
// pieces, reads as libwebp decodes it whole, in far less memory.
TEST(Formats, ALargeLossyWebpStreams) {
    ScratchDirectory dir;
    const uint32_t side = 4096;
    {
        std::vector<uint8_t> bgra = VariedBytes(size_t{4} * side * side, 16);
        for (size_t i = 3; i < bgra.size(); i += 4)
            bgra[i] = 255;
        WriteWebp(dir / "large.webp", side, side, bgra, false);
    }
    ASSERT_GT(ReadFile(dir / "large.webp").size(), size_t{1} << 20);
    ProgramResult result = RunRqSep({dir / "large.webp", dir / "out.bmp"}, MeasuringPeak());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ExpectPeakBelow(result, 32 << 10, "a 48 MiB image");
    int width = 0, height = 0;
    std::vector<uint8_t> decoded = Sepia(ReadWebpPixels(dir / "large.webp", &width, &height), 4);
    for (size_t i = 0, o = 0; i < decoded.size(); i += 4, o += 3)
        std::memmove(decoded.data() + o, decoded.data() + i, 3);
    decoded.resize(decoded.size() / 4 * 3);
    EXPECT_TRUE(ReadBmp(ReadFile(dir / "out.bmp"), false).pixels == decoded);
}

TEST(Formats, RefusesAWebpAnimationOfNoFramesAndWebpClaimingGigabytes) {
    ScratchDirectory dir;
    // RIFF, VP8X with the animation flag, a canvas of 8 x 8, and nothing else
    std::vector<uint8_t> animated = {'R',  'I', 'F', 'F', 22,  0,   0,  0, 'W', 'E',
                                     'B',  'P', 'V', 'P', '8', 'X', 10, 0, 0,   0,
                                     0x02, 0,   0,   0,   7,   0,   0,  7, 0,   0};
    WriteFile(dir / "moving.webp", animated);
    ProgramResult result = RunRqSep({dir / "moving.webp", dir / "out.png"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "rq-sep: " + dir / "moving.webp" +
                              ": corrupt or truncated image: libwebp cannot read its frames\n");

    // A small image whose RIFF header claims 4 GiB, read from a pipe, where
    // the claim cannot be checked against the file's size.
    WriteWebp(dir / "small.webp", 8, 8, VariedBytes(4 * 64, 18), true);
    std::vector<uint8_t> lying = ReadFile(dir / "small.webp");
    lying[4] = 0, lying[5] = 0, lying[6] = 0, lying[7] = 0xFC;
    WriteFile(dir / "lying.webp", lying);
    RunOptions piped;
    piped.pipedInput = dir / "lying.webp";
    ProgramResult claims = RunRqSep({"-", dir / "out.png"}, piped);
    EXPECT_EQ(claims.exitStatus, 1);
    EXPECT_EQ(claims.err, "rq-sep: standard input: corrupt or truncated image: the file claims "
                          "4227858440 bytes, more than its image could need\n");
}

// Through TIFF and WebP and back to PNG, what each holds survives.
TEST(Formats, TiffAndWebpCarryTheProfileXmpAndResolution) {
    ScratchDirectory dir;
    PngLayout layout = VariedRgbPng(8, 6, 16);
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    layout.iccProfile = TestIccProfile();
    layout.chunks = {{"iTXt",
                      [&] {
                          std::string data("XML:com.adobe.xmp\0\0\0\0\0", 22);
                          data += xmp;
                          return std::vector<uint8_t>(data.begin(), data.end());
                      }()},
                     {"pHYs", {0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}}};
    WritePng(dir / "in.png", layout);
    for (const char *middle : {"mid.tif", "mid.webp"}) {
        ASSERT_EQ(RunRqSep({dir / "in.png", dir / middle}).exitStatus, 0) << middle;
        ProgramResult back = RunRqSep({dir / middle, dir / "back.png"});
        ASSERT_EQ(back.exitStatus, 0) << middle << ": " << back.err;
        EXPECT_EQ(ReadPng(dir / "back.png").iccProfile, TestIccProfile()) << middle;
        std::vector<PngChunk> chunks = PngChunksOf(ReadFile(dir / "back.png"));
        bool sawXmp = false, sawDensity = false;
        for (const PngChunk &chunk : chunks) {
            sawXmp = sawXmp || (chunk.type == "iTXt" &&
                                std::string(chunk.data.begin(), chunk.data.end()).find(xmp) !=
                                    std::string::npos);
            sawDensity = sawDensity || chunk.type == "pHYs";
        }
        EXPECT_TRUE(sawXmp) << middle;
        if (std::string(middle) == "mid.tif") { // WebP holds no resolution
            EXPECT_TRUE(sawDensity) << middle;
        }
    }
}

// A bottom-up BMP is read from its end, a row at a time, and written so:
// memory stays far below the image's size.
TEST(Formats, ALargeBottomUpBmpStreams) {
    ScratchDirectory dir;
    BmpLayout large{40, 24, 0, 4096, 4096};
    large.pixels.assign(size_t{4096} * 4096, 0x336699);
    WriteFile(dir / "large.bmp", BmpFile(large));
    // a child's peak counts what this process holds when it starts one
    std::vector<uint32_t>().swap(large.pixels);
    ProgramResult result = RunRqSep({dir / "large.bmp", dir / "out.bmp"}, MeasuringPeak());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ExpectPeakBelow(result, 20 << 10, "a 48 MiB image");
    DecodedBmp out = ReadBmp(ReadFile(dir / "out.bmp"), false);
    EXPECT_FALSE(out.topDown);
    const Bgr toned = ClosedFormSepia({0x99, 0x66, 0x33});
    EXPECT_EQ((Bgr{out.pixels[0], out.pixels[1], out.pixels[2]}), toned);
    EXPECT_EQ((Bgr{out.pixels[out.pixels.size() - 3], out.pixels[out.pixels.size() - 2],
                   out.pixels.back()}),
              toned);
}

// A BMP one pixel wide is read a block of rows at a time, either way up,
// the last block short: every row comes out where it belongs.
TEST(Formats, ATallBmpIsReadInBlocksEitherWayUp) {
    ScratchDirectory dir;
    // rows of 4 bytes: two blocks of 1 MiB and 7 rows
    constexpr int32_t Height = 2 * (1 << 18) + 7;
    const std::vector<uint8_t> colours = VariedBytes(3 * size_t{Height}, 39);
    std::vector<uint32_t> pixels(static_cast<size_t>(Height));
    for (size_t y = 0; y < pixels.size(); ++y)
        pixels[y] = uint32_t{colours[3 * y]} | uint32_t{colours[3 * y + 1]} << 8 |
                    uint32_t{colours[3 * y + 2]} << 16;
    for (const bool topDown : {false, true}) {
        BmpLayout tall{40, 24, 0, 1, Height};
        tall.topDown = topDown;
        tall.pixels = pixels;
        WriteFile(dir / "tall.bmp", BmpFile(tall));
        ProgramResult result = RunRqSep({dir / "tall.bmp", dir / "out.png"});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(ReadPng(dir / "out.png").pixels, Sepia(colours, 3)) << "top-down " << topDown;
    }
}

// Into a pipe a BMP is written top-down, and still reads the right way up.
TEST(Formats, ABmpOnStandardOutputIsTopDown) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", VariedRgbPng(5, 4, 17));
    RunOptions throughPipe;
    throughPipe.program = "/bin/sh";
    ProgramResult result = RunRqSep(
        {"-c", "'" + ProgramDirectory() + "rq-sep' --format bmp '" + dir / "in.png" + "' - | cat"},
        throughPipe);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    DecodedBmp out = ReadBmp(std::vector<uint8_t>(result.out.begin(), result.out.end()), false);
    EXPECT_TRUE(out.topDown);
    EXPECT_EQ(out.pixels, Sepia(ReadPng(dir / "in.png").pixels, 3));
}

} // namespace
