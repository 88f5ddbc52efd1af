// What each input and output format reserves of --max-memory before any
// pixel is decoded: the whole image where a decoder or an encoder cannot
// stream it, nothing where it can. Each figure is the one the format's
// decoder or encoder holds, from its own layout, and the largest header a
// file can claim is counted without overflow.
#include "damaged_files.h"
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include "formats/format_registry.h"
#include "rq_sep.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <functional>

namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;

// 12275 as "12,275", as the program groups its figures.
std::string Grouped(uint64_t number) {
    std::string digits = std::to_string(number);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

std::string NeedsText(uint64_t bytes) {
    return "out of memory: needs " + Grouped((bytes + MiB - 1) / MiB) + " MiB, more than";
}

// The rows that a streamed file holds at once, counted only for rows of
// more than a million pixels.
uint64_t StreamedRows(uint64_t width) {
    const uint64_t bytes = 16 * 4 * width;
    return bytes > 64 * MiB ? bytes : 0;
}

// What libjpeg keeps of a multi-scan image in libjpeg's default 4:2:0
// sampling: 64 coefficients of 2 bytes for each block of each component.
// A JPEG encoder's coefficients, which optimised Huffman tables keep
// whole: counted as if not subsampled, in blocks of 16 x 16, and only
// past 4 MiB.
uint64_t JpegSinkBytes(uint64_t width, uint64_t height) {
    const uint64_t bytes = (width + 15) / 16 * 2 * ((height + 15) / 16 * 2) * 3 * 128;
    return bytes > 4 * MiB ? bytes : 0;
}

uint64_t CoefficientBytes(uint64_t width, uint64_t height) {
    auto blocks = [](uint64_t side, uint64_t per) { return (side + per - 1) / per; };
    return (blocks(width, 8) * blocks(height, 8) + 2 * blocks(width, 16) * blocks(height, 16)) *
           128;
}

PngLayout Interlaced(uint32_t width, uint32_t height, int colorType) {
    PngLayout layout{width, height, colorType};
    layout.interlaced = true;
    const size_t channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                            : colorType == PNG_COLOR_TYPE_RGB     ? 3
                                                                  : 1;
    layout.samples.assign(channels * width * height, 1);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        layout.palette = {10, 20, 30, 40, 50, 60};
    return layout;
}

// An RLE BMP whose data ends the bitmap at once: cheap to write at any size.
std::vector<uint8_t> EmptyRleBmp(int32_t width, int32_t height, int bits) {
    BmpLayout layout{40, bits, bits == 8 ? 1u : 2u, width, height};
    layout.palette = {{1, 2, 3}, {4, 5, 6}};
    layout.rle = {0, 1};
    return BmpFile(layout);
}

TiffLayout GreyTiff(uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint32_t tile) {
    TiffLayout layout{width, height, 8, 1, PHOTOMETRIC_MINISBLACK};
    layout.rowsPerStrip = rowsPerStrip;
    layout.tileSize = tile;
    layout.samples_.assign(size_t{width} * height, 9);
    return layout;
}

// A lossless WebP's header alone, claiming width x height: a file of a few
// bytes that WebP's largest image fits.
std::vector<uint8_t> WebpHeaderClaiming(uint32_t width, uint32_t height, bool alpha) {
    const uint32_t bits = (width - 1) | (height - 1) << 14 | (alpha ? 1u : 0u) << 28;
    return {'R',
            'I',
            'F',
            'F',
            18,
            0,
            0,
            0,
            'W',
            'E',
            'B',
            'P',
            'V',
            'P',
            '8',
            'L',
            5,
            0,
            0,
            0,
            0x2F,
            static_cast<uint8_t>(bits),
            static_cast<uint8_t>(bits >> 8),
            static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24),
            0};
}

// A TIFF of one LZW strip whose header claims width x height, written
// byte by byte: no library writes the pixels such a file would need.
std::vector<uint8_t> TiffHeaderClaiming(uint32_t width, uint32_t height) {
    std::vector<uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t value) {
        file.push_back(static_cast<uint8_t>(value));
        file.push_back(static_cast<uint8_t>(value >> 8));
    };
    auto put32 = [&](uint32_t value) {
        put16(value & 0xFFFF);
        put16(value >> 16);
    };
    const uint32_t entries = 9, stripAt = 8 + 2 + entries * 12 + 4;
    const uint32_t tags[entries][3] = {
        {256, 4, width}, {257, 4, height},  {258, 3, 8}, {259, 3, COMPRESSION_LZW},
        {262, 3, 1},     {273, 4, stripAt}, {277, 3, 1}, {278, 4, height},
        {279, 4, 4},
    };
    put16(entries);
    for (const auto &tag : tags) {
        put16(tag[0]);
        put16(tag[1]);
        put32(1);
        if (tag[1] == 3) {
            put16(tag[2]);
            put16(0);
        } else {
            put32(tag[2]);
        }
    }
    put32(0);
    file.insert(file.end(), {0x80, 0, 0, 0}); // an LZW clear code, then nothing
    return file;
}

struct BudgetCase {
    const char *name;
    // Writes the input into path; returns the bytes it must reserve.
    std::function<uint64_t(const std::string &path)> write;
    const char *output; // a file name, whose extension sets the format
    std::vector<std::string> options = {};
    bool piped = false;
};

void ExpectFigures(const std::vector<BudgetCase> &cases) {
    ScratchDirectory dir;
    for (const BudgetCase &c : cases) {
        const uint64_t need = c.write(dir / "in");
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(),
                         {"--max-memory", "1", c.piped ? "-" : dir / "in", dir / c.output});
        RunOptions options;
        if (c.piped)
            options.pipedInput = dir / "in";
        ProgramResult result = RunRqSep(arguments, options);
        if (need == 0) {
            EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        } else {
            EXPECT_EQ(result.exitStatus, 1) << c.name;
            EXPECT_NE(result.err.find(NeedsText(need)), std::string::npos)
                << c.name << ": " << result.err;
            EXPECT_FALSE(FileExists(dir / c.output)) << c.name;
        }
        std::remove((dir / c.output).c_str());
    }
}

uint64_t FileSize(const std::string &path) { return ReadFile(path).size(); }

TEST(MemoryBudget, EachFormatReservesWhatItHoldsWhole) {
    // the rows, and libpng's pointer to each
    auto png = [](uint32_t width, uint32_t height, int colorType, uint64_t perPixel) {
        return [=](const std::string &path) {
            WritePng(path, Interlaced(width, height, colorType));
            return perPixel * width * height + sizeof(void *) * height;
        };
    };
    auto streamedPng = [](uint32_t width, uint32_t height, uint64_t perPixel) {
        return [=](const std::string &path) {
            WritePng(path, VariedRgbPng(width, height, 1));
            return perPixel * width * height;
        };
    };
    auto rgbaPng = [](uint32_t width, uint32_t height, uint64_t perPixel) {
        return [=](const std::string &path) {
            PngLayout layout{width, height, PNG_COLOR_TYPE_RGB_ALPHA};
            layout.samples.assign(size_t{4} * width * height, 128);
            WritePng(path, layout);
            return perPixel * width * height;
        };
    };
    auto progressive = [](uint32_t width, uint32_t height, uint64_t sinkPerPixel) {
        return [=](const std::string &path) {
            WriteProgressiveJpeg(path, width, height, VariedBytes(size_t{3} * width * height, 2),
                                 false);
            return CoefficientBytes(width, height) + sinkPerPixel * width * height;
        };
    };
    // an index a pixel, and the compressed data after the file's pixel offset
    auto rle = [](int32_t width, int32_t height, int bits) {
        return [=](const std::string &path) {
            const std::vector<uint8_t> file = EmptyRleBmp(width, height, bits);
            WriteFile(path, file);
            const uint32_t pixelsAt = file[10] | file[11] << 8 | file[12] << 16 | file[13] << 24;
            return uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) +
                   (file.size() - pixelsAt);
        };
    };
    // a pipe cannot be read bottom row first: the rows are read whole
    auto bmp24 = [](int32_t width, int32_t height, bool piped) {
        return [=](const std::string &path) {
            BmpLayout layout{40, 24, 0, width, height};
            layout.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 7);
            WriteFile(path, BmpFile(layout));
            const uint64_t stride = (uint64_t{3} * static_cast<uint32_t>(width) + 3) / 4 * 4;
            return piped ? stride * static_cast<uint32_t>(height) : 0;
        };
    };
    // a band of rows, a tile's, and a tile as libtiff decodes it (strips
    // are decoded into the band), 4 bytes a pixel at least
    auto tiff = [](uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint32_t tile) {
        return [=](const std::string &path) {
            WriteTiff(path, GreyTiff(width, height, rowsPerStrip, tile));
            const uint64_t rows = tile ? tile : rowsPerStrip;
            const uint64_t band =
                rows * width * 4 + uint64_t{tile} * rows * 4 + uint64_t{tile} * tile;
            return band > 4 * MiB ? band : 0;
        };
    };
    // 16-bit RGBA: the band as stored, 8 bytes a pixel
    auto rgba16Tiff = [](uint32_t width, uint32_t height) {
        return [=](const std::string &path) {
            TiffLayout layout{width, height, 16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA};
            layout.rowsPerStrip = height;
            layout.samples_.assign(size_t{4} * width * height, 30000);
            WriteTiff(path, layout);
            return uint64_t{width} * height * 8;
        };
    };
    auto webp = [](uint32_t width, uint32_t height, bool alpha, uint64_t sinkPerPixel,
                   bool lossless = true) {
        return [=](const std::string &path) {
            std::vector<uint8_t> bgra(size_t{4} * width * height, 90);
            for (size_t i = 3; i < bgra.size(); i += 4)
                bgra[i] = alpha && i == 3 ? 10 : 255;
            WriteWebp(path, width, height, bgra, lossless);
            // libwebp's lossless decoder holds 32-bit ARGB, its lossy one a
            // few rows; a lossy image with alpha has its alpha first, and
            // what follows is past the header read, so it is counted as
            // lossless
            const uint64_t held = lossless || alpha ? 4 : 0;
            return FileSize(path) + (held + sinkPerPixel) * width * height;
        };
    };
    ExpectFigures({
        {"interlaced RGB PNG", png(1024, 1024, PNG_COLOR_TYPE_RGB, 3), "out.png"},
        {"interlaced RGBA PNG", png(1024, 768, PNG_COLOR_TYPE_RGB_ALPHA, 4), "out.png"},
        {"interlaced grey PNG, decoded as colour", png(1024, 512, PNG_COLOR_TYPE_GRAY, 3),
         "out.png"},
        {"interlaced palette PNG, an index a pixel", png(2048, 1536, PNG_COLOR_TYPE_PALETTE, 1),
         "out.png"},
        {"streamed PNG", streamedPng(1024, 1024, 0), "out.png"},
        {"progressive JPEG", progressive(2048, 2048, 0), "out.png"},
        {"progressive JPEG, sides not of whole blocks",
         [&](const std::string &path) {
             return progressive(1001, 999, 0)(path) + JpegSinkBytes(1001, 999);
         },
         "out.jpg"},
        {"baseline JPEG",
         [](const std::string &path) {
             WriteJpeg(path, 1024, 1024, VariedBytes(size_t{3} << 20, 3));
             return uint64_t{0};
         },
         "out.bmp"},
        {"RLE8 BMP", rle(4096, 1024, 8), "out.png"},
        {"RLE4 BMP", rle(3000, 1001, 4), "out.tif"},
        {"bottom-up BMP from a file", bmp24(1025, 1024, false), "out.png"},
        {"bottom-up BMP from a pipe", bmp24(1025, 1024, true), "out.png", {}, true},
        {"TIFF of one strip", tiff(2048, 1024, 1024, 0), "out.png"},
        {"TIFF of small strips", tiff(2048, 1024, 16, 0), "out.png"},
        {"TIFF of 512-pixel tiles", tiff(2048, 1024, 0, 512), "out.png"},
        {"16-bit RGBA TIFF of one strip", rgba16Tiff(1024, 1024), "out.png"},
        {"lossless WebP", webp(1024, 1024, false, 0), "out.png"},
        {"lossless WebP with alpha", webp(1024, 512, true, 0), "out.jpg"},
        {"lossy WebP, streamed", webp(1024, 1024, false, 0, false), "out.png"},
        {"lossy WebP with alpha", webp(1024, 1024, true, 0, false), "out.png"},
        {"PNG into WebP", streamedPng(1024, 1024, 3 + 8), "out.webp"},
        {"RGBA PNG into WebP", rgbaPng(1024, 512, 4 + 8), "out.webp"},
        {"WebP into WebP", webp(1024, 1024, false, 3 + 8), "out.webp"},
        {"progressive JPEG into WebP", progressive(1024, 1024, 3 + 8), "out.webp"},
        {"PNG into lossless WebP", streamedPng(1024, 1024, 3 + 8), "out.webp", {"--webp-lossless"}},
    });
}

// The largest images each header can claim, past --max-pixels' default:
// each figure is counted in 64 bits without overflow, and refused before
// any pixel is read. PNG and BMP decoders take a few rows as they open, so
// their rows are kept to a million pixels (still past the streamed rows'
// threshold) and their height is the format's largest.
TEST(MemoryBudget, TheLargestClaimedImagesAreCountedWithoutOverflow) {
    const uint32_t widest = (INT32_MAX - FilterRowSlack) / 3, tallest = INT32_MAX;
    const uint32_t wide = 1100000;
    const uint64_t pixels = uint64_t{wide} * tallest;
    const uint64_t webpSide = 16383, webpPixels = webpSide * webpSide;
    auto file = [](std::vector<uint8_t> bytes, uint64_t need) {
        return [=](const std::string &path) {
            WriteFile(path, bytes);
            return need;
        };
    };
    std::vector<uint8_t> interlacedRgb, interlacedRgba, progressive;
    {
        ScratchDirectory dir;
        WritePng(dir / "rgb.png", Interlaced(2, 2, PNG_COLOR_TYPE_RGB));
        WritePng(dir / "rgba.png", Interlaced(2, 2, PNG_COLOR_TYPE_RGB_ALPHA));
        WriteProgressiveJpeg(dir / "p.jpg", 16, 16, VariedBytes(3 * 256, 4), false);
        interlacedRgb = WithPngSize(ReadFile(dir / "rgb.png"), wide, tallest);
        interlacedRgba = WithPngSize(ReadFile(dir / "rgba.png"), wide, tallest);
        progressive = WithJpegSize(ReadFile(dir / "p.jpg"), 65500, 65500);
    }
    const std::vector<uint8_t> webp = WebpHeaderClaiming(16383, 16383, true);
    const std::vector<std::string> uncapped = {"--max-pixels", std::to_string(UINT64_MAX)};
    ExpectFigures({
        {"interlaced RGB PNG",
         file(interlacedRgb, 3 * pixels + sizeof(void *) * tallest + StreamedRows(wide)), "out.png",
         uncapped},
        {"interlaced RGBA PNG",
         file(interlacedRgba, 4 * pixels + sizeof(void *) * tallest + StreamedRows(wide)),
         "out.tif", uncapped},
        {"progressive JPEG", file(progressive, CoefficientBytes(65500, 65500)), "out.png",
         uncapped},
        {"RLE8 BMP", file(EmptyRleBmp(wide, INT32_MAX, 8), pixels + StreamedRows(wide)), "out.png",
         uncapped},
        {"RLE4 BMP", file(EmptyRleBmp(wide, INT32_MAX, 4), pixels + StreamedRows(wide)), "out.png",
         uncapped},
        {"TIFF of one strip",
         file(TiffHeaderClaiming(widest, tallest),
              4 * uint64_t{widest} * tallest + StreamedRows(widest)),
         "out.png", uncapped},
        {"WebP", file(webp, webp.size() + 4 * webpPixels), "out.png"},
        {"WebP into WebP", file(webp, webp.size() + 4 * webpPixels + 12 * webpPixels), "out.webp"},
    });
}

// The encoders' figures at the sides each format holds, and none for the
// encoders that stream.
TEST(MemoryBudget, EncodersCountWholeImagesOnlyForWebpAndJpeg) {
    struct SinkCase {
        const char *format;
        ImageShape shape;
        uint64_t expected;
    };
    const uint64_t side = 16383;
    const SinkCase cases[] = {
        {"webp", {1, 1, 3}, 11},
        {"webp", {16383, 16383, 3}, side * side * 11},
        {"webp", {16383, 16383, 4}, side * side * 12},
        {"webp", {1, 16383, 4}, side * 12},
        {"png", {INT32_MAX, INT32_MAX, 4}, 0},
        {"jpeg", {65500, 65500, 4}, JpegSinkBytes(65500, 65500)},
        {"jpeg", {1001, 999, 3}, JpegSinkBytes(1001, 999)},
        {"jpeg", {1024, 672, 3}, 0},
        {"bmp", {INT32_MAX, INT32_MAX, 4}, 0},
        {"tiff", {INT32_MAX, INT32_MAX, 4}, 0},
    };
    for (const SinkCase &c : cases) {
        const ImageFormat *format = FormatFromWord(c.format);
        ASSERT_NE(format, nullptr) << c.format;
        const uint64_t bytes =
            format->sinkWholeImageBytes ? format->sinkWholeImageBytes(c.shape) : 0;
        EXPECT_EQ(bytes, c.expected) << c.format << " " << c.shape.width << " x " << c.shape.height
                                     << " x " << c.shape.channels;
    }
}

} // namespace

// Metadata of more than a few MiB is counted in its copies: the decoder's,
// the read-ahead's, the encoder's records, its library's copy of them and
// one in passing, and one more for each pixel step around the decoder.
// What is counted is what the decoder keeps: the records, a comment's text
// parsed from its chunk, and the texts of other keywords, within 4 MiB of
// their own. The budget keeps the texts, and the image
// beside them, held whole, fits it alone: only the copies counted too are
// past it.
TEST(MemoryBudget, KeptMetadataIsCountedInItsCopies) {
    constexpr uint32_t Side = 4400;
    const uint64_t image = 3 * uint64_t{Side} * Side + sizeof(void *) * Side;
    const uint64_t budget = 64 * MiB;
    ASSERT_LT(image, budget);
    auto texts = [](const std::string &path, size_t textBytes) {
        PngLayout layout = Interlaced(Side, Side, PNG_COLOR_TYPE_RGB);
        for (const char *keyword : {"Title", "Author", "Comment"}) {
            std::vector<uint8_t> data(keyword, keyword + std::strlen(keyword) + 1);
            data.resize(textBytes, 'x');
            layout.chunks.push_back({"tEXt", data});
        }
        WritePng(path, layout);
        const uint64_t commentText = textBytes - sizeof "Comment";
        uint64_t keywordTexts = 0, keywordRoom = 4 * MiB;
        for (const char *keyword : {"Title", "Author"})
            if (const size_t text = textBytes - std::strlen(keyword) - 1; text <= keywordRoom) {
                keywordRoom -= text;
                keywordTexts += std::strlen(keyword) + text;
            }
        return 3 * textBytes + commentText + keywordTexts;
    };
    const size_t large = 600 * 1024;
    const struct {
        const char *name;
        size_t textBytes;
        uint64_t copies; // 0: too little to count
        const char *output;
        std::vector<std::string> options;
    } cases[] = {
        {"4 MiB in all, uncounted", 4 * MiB / 30, 0, "out.png", {}},
        {"texts", large, 5, "out.png", {}},
        {"texts toned in part", large, 6, "out.png", {"--strength", "50"}},
        {"texts into JPEG", large, 5, "out.jpg", {}},
    };
    ScratchDirectory dir;
    for (const auto &c : cases) {
        const uint64_t kept = texts(dir / "in.png", c.textBytes);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--max-memory", "64M", dir / "in.png", dir / c.output});
        const ProgramResult result = RunRqSep(arguments);
        if (c.copies == 0) {
            EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        } else {
            EXPECT_EQ(result.exitStatus, 1) << c.name;
            // and a JPEG encoder's coefficients
            const uint64_t sink =
                std::string(c.output) == "out.jpg" ? JpegSinkBytes(Side, Side) : 0;
            EXPECT_NE(result.err.find(NeedsText(image + c.copies * kept + sink)), std::string::npos)
                << c.name << ": " << result.err;
            EXPECT_FALSE(FileExists(dir / c.output)) << c.name;
        }
        EXPECT_EQ(result.err.find("left out"), std::string::npos) << c.name << ": " << result.err;
        std::remove((dir / c.output).c_str());
    }
}
