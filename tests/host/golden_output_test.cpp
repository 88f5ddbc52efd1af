// The same input and options give the same output bytes: a set of
// generated images of every input layout, through every output format and
// the options that change the encoding, pinned by the outputs' hashes. A
// change to the host that changes a byte shows here, whatever its reason.
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cinttypes>
#include <functional>
#include <map>

namespace {

// Folds each byte in by xor first and then multiplies, so the hash depends on the order of the
// bytes as well as their values. The product wraps modulo 2^64, which unsigned arithmetic
// guarantees. An empty vector returns the starting constant unchanged.
uint64_t Fnv1a(const std::vector<uint8_t> &bytes) {
    uint64_t hash = 0xCBF29CE484222325u;
    for (uint8_t byte : bytes)
        hash = (hash ^ byte) * 0x100000001B3u;
    return hash;
}

// Both sides are odd and no multiple of 8 or 16, so blocks, tiles and padded rows all end in
// partial units: a 24-bit BMP row is 63 bytes padded to 64, and 16-pixel tiles overhang the right
// and bottom edges. Changing either number changes the pixels of every input but bmp-rle8, and so
// their pinned hashes.
constexpr uint32_t Width = 21, Height = 13;

// Draws two bytes per sample at either depth. The bytes 0x12, 0x34 become 0x1234 at 16 bits and
// 0x12 at 8, where the second byte of the pair is dropped. The pinned hashes hold only while
// VariedBytes gives the same bytes for the same count and seed.
std::vector<uint16_t> Samples(size_t count, unsigned seed, int bits) {
    const std::vector<uint8_t> bytes = VariedBytes(2 * count, seed);
    std::vector<uint16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] =
            static_cast<uint16_t>(bits == 16 ? bytes[2 * i] << 8 | bytes[2 * i + 1] : bytes[2 * i]);
    return samples;
}

// Sizes the samples by colour type: RGB needs 3 * 21 * 13 = 819, while grey and palette need one
// per pixel, 273. Palette samples come back as raw values up to 255, so the caller has to bring
// them within its palette.
PngLayout Png(int colorType, int bits, unsigned seed) {
    PngLayout layout{Width, Height, colorType, bits};
    const size_t channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                            : colorType == PNG_COLOR_TYPE_RGB     ? 3
                                                                  : 1;
    layout.samples = Samples(channels * Width * Height, seed, bits);
    return layout;
}

// The bytes have no channel order of their own; the consumer gives them one. Tiff() stores them as
// RGBA, while Bmp() packs them so that its masks read them as BGRA.
std::vector<uint8_t> Bgra(unsigned seed) { return VariedBytes(size_t{4} * Width * Height, seed); }

std::vector<uint8_t> Bgr(unsigned seed) { return VariedBytes(size_t{3} * Width * Height, seed); }

// A tile of 0 gives strips, any other value the tile size. The seed is fixed, so both layouts hold
// the same pixels and profile, and tiff-strips and tiff-tiles therefore have equal hashes in
// Pinned for each output format. A difference between the two points at how the input is read.
TiffLayout Tiff(uint32_t tile) {
    TiffLayout layout{Width, Height, 8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, tile};
    const std::vector<uint8_t> rgba = Bgra(31);
    layout.samples_.assign(rgba.begin(), rgba.end());
    layout.iccProfile = TestIccProfile();
    return layout;
}

// At 32 bits the layout takes the 124-byte header with compression 3, bit fields, which needs the
// masks set below; otherwise it takes the 40-byte header, uncompressed and without masks. Both
// depths start from the same bytes.
BmpLayout Bmp(int bits) {
    BmpLayout layout{bits == 32 ? 124u : 40u, bits, bits == 32 ? 3u : 0u, Width, Height};
    if (bits == 32)
        layout.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const std::vector<uint8_t> bytes = Bgra(41);
    // Packs four bytes with the first lowest: 0x11, 0x22, 0x33, 0x44 become 0x44332211, which the
    // masks split into blue 0x11, green 0x22, red 0x33 and alpha 0x44. Each byte is widened before
    // its shift because a byte of 128 or more shifted by 24 would not fit a signed int.
    for (size_t i = 0; i < bytes.size(); i += 4)
        layout.pixels.push_back(uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 |
                                uint32_t{bytes[i + 2]} << 16 | uint32_t{bytes[i + 3]} << 24);
    return layout;
}

// Each input by name, written into path.
const std::map<std::string, std::function<void(const std::string &)>> &Inputs() {
    // Built once, on the first call. A key serves as the file name in the scratch directory, with
    // no extension, and as the start of the case's key in Pinned, so renaming an input means
    // renaming its pinned entries too.
    static const std::map<std::string, std::function<void(const std::string &)>> inputs = {
        {"png-rgb8",
         [](const std::string &path) {
             // The profile and Exif data are there so that the --strip case for this input has
             // metadata to act on.
             PngLayout layout = Png(PNG_COLOR_TYPE_RGB, 8, 1);
             layout.iccProfile = TestIccProfile();
             layout.exif = TestExif();
             WritePng(path, layout);
         }},
        {"png-rgb16",
         [](const std::string &path) { WritePng(path, Png(PNG_COLOR_TYPE_RGB, 16, 2)); }},
        {"png-grey",
         [](const std::string &path) { WritePng(path, Png(PNG_COLOR_TYPE_GRAY, 8, 3)); }},
        {"png-palette",
         [](const std::string &path) {
             PngLayout layout = Png(PNG_COLOR_TYPE_PALETTE, 8, 4);
             // The generated samples run up to 255 but the palette has 16 entries, so each is
             // reduced to a valid index: 200 becomes 8.
             for (uint16_t &index : layout.samples)
                 index %= 16;
             layout.palette = VariedBytes(3 * 16, 5);
             // Covers only the first four of the 16 entries; PNG treats palette entries beyond the
             // transparency list as opaque. The values mix fully clear, partial and opaque alpha.
             layout.transparency = {0, 128, 255, 7};
             WritePng(path, layout);
         }},
        {"png-rgba",
         [](const std::string &path) { WritePng(path, Png(PNG_COLOR_TYPE_RGB_ALPHA, 8, 6)); }},
        {"png-interlaced",
         [](const std::string &path) {
             PngLayout layout = Png(PNG_COLOR_TYPE_RGB, 8, 7);
             layout.interlaced = true;
             WritePng(path, layout);
         }},
        {"jpeg-baseline",
         [](const std::string &path) {
             WriteJpeg(path, Width, Height, Bgr(8), TestIccProfile(), TestExif());
         }},
        {"jpeg-progressive",
         [](const std::string &path) { WriteProgressiveJpeg(path, Width, Height, Bgr(9), false); }},
        {"bmp-24", [](const std::string &path) { WriteFile(path, BmpFile(Bmp(24))); }},
        {"bmp-32", [](const std::string &path) { WriteFile(path, BmpFile(Bmp(32))); }},
        {"bmp-rle8",
         [](const std::string &path) {
             BmpLayout layout{40, 8, 1, 5, 3};
             layout.palette = {{10, 20, 30}, {200, 100, 50}, {0, 255, 128}};
             // Uses each kind of RLE8 code on a 5 by 3 image, bottom row first. 3,1 is a run of
             // three pixels of index 1, and 0,0 ends the row two pixels short. 0,3 introduces the
             // literal pixels 2,0,1 and a pad byte to keep the length even; 1,2 adds one pixel and
             // 0,0 ends that row one short. 0,2,1,0 skips one pixel right, 2,2 is a run of two,
             // and 0,1 ends the bitmap.
             layout.rle = {3, 1, 0, 0, 0, 3, 2, 0, 1, 0, 1, 2, 0, 0, 0, 2, 1, 0, 2, 2, 0, 1};
             WriteFile(path, BmpFile(layout));
         }},
        {"tiff-strips", [](const std::string &path) { WriteTiff(path, Tiff(0)); }},
        {"tiff-tiles", [](const std::string &path) { WriteTiff(path, Tiff(16)); }},
        {"webp-lossless",
         [](const std::string &path) { WriteWebp(path, Width, Height, Bgra(10), true); }},
        {"webp-lossy",
         [](const std::string &path) { WriteWebp(path, Width, Height, Bgra(11), false); }},
    };
    return inputs;
}

struct GoldenCase {
    std::string input, output; // an input's name; the output's extension
    // One element per command-line argument, so an option and its value are two elements.
    std::vector<std::string> options;
};

// Builds the key looked up in Pinned, such as "png-rgba -> jpg --background #204060", so its
// spacing and order must match the table exactly. The mode is left out, which makes both modes
// answer to one hash.
std::string Describe(const GoldenCase &c) {
    std::string text = c.input + " -> " + c.output;
    for (const std::string &option : c.options)
        text += " " + option;
    return text;
}

// Every input into every output format, then each option where it acts.
std::vector<GoldenCase> Cases() {
    std::vector<GoldenCase> cases;
    const char *outputs[] = {"png", "jpg", "bmp", "tif", "webp"};
    // Goes through the map in name order: 15 inputs by 5 formats give 75 cases, and the list below
    // adds 17. A new input therefore needs five new hashes.
    for (const auto &[input, write] : Inputs())
        for (const char *output : outputs)
            cases.push_back({input, output, {}});
    // Each option is paired with an input it can affect: --strip with files that carry metadata,
    // --background with images that have alpha going to JPEG, which has none.
    const std::vector<GoldenCase> optioned = {
        {"png-rgb8", "png", {"--strip"}},
        {"jpeg-baseline", "jpg", {"--strip"}},
        {"tiff-strips", "tif", {"--strip"}},
        {"png-rgba", "jpg", {"--background", "#204060"}},
        {"webp-lossless", "jpg", {"--background", "#000000"}},
        {"png-rgb8", "jpg", {"--jpeg-quality", "40"}},
        {"jpeg-progressive", "jpg", {"--jpeg-quality", "100"}},
        {"png-rgb8", "png", {"--png-compression", "0"}},
        {"png-rgba", "png", {"--png-compression", "12"}},
        {"png-rgb8", "webp", {"--webp-lossless"}},
        {"png-rgba", "webp", {"--webp-lossless"}},
        {"png-rgb8", "webp", {"--webp-quality", "30"}},
        {"png-rgba", "png", {"--strength", "40"}},
        {"jpeg-baseline", "jpg", {"--jpeg-subsampling", "444"}},
        {"png-rgb8", "jpg", {"--jpeg-optimize", "no"}},
        {"jpeg-baseline", "jpg", {"--jpeg-optimize", "no"}},
        {"jpeg-progressive", "jpg", {"--jpeg-progressive"}},
    };
    cases.insert(cases.end(), optioned.begin(), optioned.end());
    return cases;
}

// 64-bit FNV-1a of each output: as rq-sep wrote them before its host was
// restructured, TIFF's since its strips were resized for encoding in
// parallel, and JPEG's since their Huffman tables are made for the image.
const std::map<std::string, uint64_t> Pinned = {
    {"bmp-24 -> png", 0x7438302A980347BE},
    {"bmp-24 -> jpg", 0x449884D89A11C13A},
    {"bmp-24 -> bmp", 0x5D8175426590816F},
    {"bmp-24 -> tif", 0xEF0E7F9D8A2859DB},
    {"bmp-24 -> webp", 0xECE419F917446158},
    {"bmp-32 -> png", 0x5E87D5B16319C5C5},
    {"bmp-32 -> jpg", 0xB6E53C6F8DFA0301},
    {"bmp-32 -> bmp", 0x08BCB0D58317E988},
    {"bmp-32 -> tif", 0xB4918D143B6B8726},
    {"bmp-32 -> webp", 0x77521C2378305C14},
    {"bmp-rle8 -> png", 0x8216F4C682827245},
    {"bmp-rle8 -> jpg", 0x41AC309AB902BE4A},
    {"bmp-rle8 -> bmp", 0x8DF1E22E3A12312B},
    {"bmp-rle8 -> tif", 0x5AE615851D6DE1F8},
    {"bmp-rle8 -> webp", 0x94E6F487618FFD9B},
    {"jpeg-baseline -> png", 0xC32DE23DEAE7C638},
    {"jpeg-baseline -> jpg", 0xF3923C6E5E5D444E},
    {"jpeg-baseline -> bmp", 0x840CE0B89470BA25},
    {"jpeg-baseline -> tif", 0xEFE8F2FFA57AE0D6},
    {"jpeg-baseline -> webp", 0xB984267CDB4800B1},
    {"jpeg-progressive -> png", 0x70BFD5EA35514A38},
    {"jpeg-progressive -> jpg", 0xE10D3DE4DB04002C},
    {"jpeg-progressive -> bmp", 0x2653ADFD712C1665},
    {"jpeg-progressive -> tif", 0x3044629EFED96C73},
    {"jpeg-progressive -> webp", 0xAA09C68A6CB0AF2F},
    {"png-grey -> png", 0xDE94B2FBE448C97A},
    {"png-grey -> jpg", 0x71C911A5085D9DE6},
    {"png-grey -> bmp", 0x891A85E7068C2A45},
    {"png-grey -> tif", 0x941B8A0E70A8A2D0},
    {"png-grey -> webp", 0x4132F5266EAACA38},
    {"png-interlaced -> png", 0xF83E7A9AEB9C86A1},
    {"png-interlaced -> jpg", 0xEEA4EE34A9FF26EA},
    {"png-interlaced -> bmp", 0x1A15D38F7D0CBFFD},
    {"png-interlaced -> tif", 0x097D163393413B29},
    {"png-interlaced -> webp", 0x0A58A2F58FB649F1},
    {"png-palette -> png", 0x7505C550D36B1E87},
    {"png-palette -> jpg", 0x72917CE29370D989},
    {"png-palette -> bmp", 0xA9FDBCC2E9C9691B},
    {"png-palette -> tif", 0xDE4D97753FDF409E},
    {"png-palette -> webp", 0xD53A199BFA1A3210},
    {"png-rgb16 -> png", 0x8767BB61F7E0A64D},
    {"png-rgb16 -> jpg", 0x762E805BDFE182B9},
    {"png-rgb16 -> bmp", 0x88E9CE73CF19AF88},
    {"png-rgb16 -> tif", 0x4F4CCB4A23391970},
    {"png-rgb16 -> webp", 0xEDDD08042ADB6E69},
    {"png-rgb8 -> png", 0x052DA96AE5A499D7},
    {"png-rgb8 -> jpg", 0x1621C353E60CA5F3},
    {"png-rgb8 -> bmp", 0x027A708058AFBBBB},
    {"png-rgb8 -> tif", 0xDF86515A5E51E422},
    {"png-rgb8 -> webp", 0x9D1ACED8907DB686},
    {"png-rgba -> png", 0x7B772167223C0C14},
    {"png-rgba -> jpg", 0x361CA0193673A51F},
    {"png-rgba -> bmp", 0x16D72B79DE441423},
    {"png-rgba -> tif", 0xCE2A2D329349D4E9},
    {"png-rgba -> webp", 0x016391F52A6C4A75},
    {"tiff-strips -> png", 0xC78B3BD0ED1367F8},
    {"tiff-strips -> jpg", 0x6F746FB1B2EFCDBC},
    {"tiff-strips -> bmp", 0xC22552390AFDBBAD},
    {"tiff-strips -> tif", 0xC2C798AB456B979E},
    {"tiff-strips -> webp", 0x577DBECDFB5A3509},
    {"tiff-tiles -> png", 0xC78B3BD0ED1367F8},
    {"tiff-tiles -> jpg", 0x6F746FB1B2EFCDBC},
    {"tiff-tiles -> bmp", 0xC22552390AFDBBAD},
    {"tiff-tiles -> tif", 0xC2C798AB456B979E},
    {"tiff-tiles -> webp", 0x577DBECDFB5A3509},
    {"webp-lossless -> png", 0xB39A8F2F9DE83B24},
    {"webp-lossless -> jpg", 0x4B38EBF7C09B394C},
    {"webp-lossless -> bmp", 0xDCC2E395C2828F20},
    {"webp-lossless -> tif", 0x4E04E25E78D11FD5},
    {"webp-lossless -> webp", 0xD320A7D02FCB7B30},
    {"webp-lossy -> png", 0x858EBAF335DA800C},
    {"webp-lossy -> jpg", 0x9142ADB290ECF71B},
    {"webp-lossy -> bmp", 0x9663360AD830ABB4},
    {"webp-lossy -> tif", 0xCE71C6E5397FCBB4},
    {"webp-lossy -> webp", 0x5BC0B71131DA2102},
    {"png-rgb8 -> png --strip", 0x8F29D7C478703D26},
    {"jpeg-baseline -> jpg --strip", 0xA8365E5E2268A37B},
    {"tiff-strips -> tif --strip", 0xDC5204CFF55DC188},
    {"png-rgba -> jpg --background #204060", 0xAAFB5B0D7FFCAD19},
    {"webp-lossless -> jpg --background #000000", 0xE72ABA503A66AEAD},
    {"png-rgb8 -> jpg --jpeg-quality 40", 0x0F14952075633F9C},
    {"jpeg-progressive -> jpg --jpeg-quality 100", 0x358EAFD090BFB421},
    {"png-rgb8 -> png --png-compression 0", 0x06D57DEAA9E9A84B},
    {"png-rgba -> png --png-compression 12", 0x0DB09B5AE707EE94},
    {"png-rgb8 -> webp --webp-lossless", 0x57844B681634CCD2},
    {"png-rgba -> webp --webp-lossless", 0x872EB799A1F5AFD9},
    {"png-rgb8 -> webp --webp-quality 30", 0x7C9E902998334D6C},
    {"png-rgba -> png --strength 40", 0xD2CB1F11059CC20A},
    {"jpeg-baseline -> jpg --jpeg-subsampling 444", 0xE929C5E12FDCF14B},
    // the standard tables' bytes, as before the tables were made for the image
    {"png-rgb8 -> jpg --jpeg-optimize no", 0x63CB054972D6D6A7},
    {"jpeg-baseline -> jpg --jpeg-optimize no", 0x34D72CE758BB3BF2},
    {"jpeg-progressive -> jpg --jpeg-progressive", 0x095B1CC193CAEA6A},
};

// The module in our process and in one of its own: the same bytes.
class GoldenOutput : public testing::TestWithParam<std::vector<std::string>> {};

// Runs once per mode, whose arguments are the test parameter. All inputs are written first, since
// several cases read the same one.
TEST_P(GoldenOutput, EachInputAndOptionsGiveTheSameBytes) {
    ScratchDirectory dir;
    for (const auto &[name, write] : Inputs())
        write(dir / name);
    std::string unpinned;
    for (const GoldenCase &c : Cases()) {
        // A copy, because the parameter is shared by all the cases and each adds its own options,
        // then the input and output paths.
        std::vector<std::string> arguments = GetParam();
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const std::string output = dir / ("out." + c.output);
        arguments.insert(arguments.end(), {"-q", dir / c.input, output});
        ProgramResult result = RunRqSep(arguments);
        // A failed run ends the test for this mode at once, so later cases are not tried. A wrong
        // hash, by contrast, is only recorded and the loop goes on.
        ASSERT_EQ(result.exitStatus, 0) << Describe(c) << ": " << result.err;
        const uint64_t hash = Fnv1a(ReadFile(output));
        // Cases with the same output format share one file name. Removing the file keeps a later
        // run that writes nothing from being judged by an earlier case's bytes.
        std::remove(output.c_str());
        const auto pinned = Pinned.find(Describe(c));
        // The text around the description takes 30 characters, so descriptions up to 129 fit;
        // snprintf would cut a longer one short.
        char line[160];
        // Formats the result as an entry of Pinned, with 16 upper-case digits, so that an intended
        // change can be pasted into the table.
        std::snprintf(line, sizeof line, "    {\"%s\", 0x%016" PRIX64 "},\n", Describe(c).c_str(),
                      hash);
        if (pinned == Pinned.end())
            unpinned += line;
        else
            EXPECT_EQ(pinned->second, hash) << Describe(c) << " now gives\n" << line;
    }
    // Fails once, after every case has run, and shows all the missing entries together.
    EXPECT_EQ(unpinned, "") << "cases with no hash pinned";
}

INSTANTIATE_TEST_SUITE_P(InProcessAndIsolated, GoldenOutput,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--isolate"}),
                         [](const testing::TestParamInfo<std::vector<std::string>> &mode) {
                             // GoogleTest needs these names to be unique and without spaces or
                             // punctuation. Any mode with arguments is named Isolated, so a third
                             // mode needs a name of its own here.
                             return mode.param.empty() ? "InProcess" : "Isolated";
                         });

} // namespace
