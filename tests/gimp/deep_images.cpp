/*
 * Makes a 16-bit test image, reads deep images back into one flat vector of samples, and computes
 * the toned samples to compare them with. Both readers check the file's format before sizing that
 * vector, and throw when it does not fit. Expected walks the pixels for either depth: TonedPixel
 * rounds a pixel to bytes and tones it, then a blend weighs each toned byte against the original,
 * unrounded sample. Expected16 and ExpectedFloat differ only in the rounding and the blend they
 * pass in.
 */
#include "deep_images.h"

#include "image_files.h"
#include "sepia_closed_form.h"

#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <stdexcept>

void WriteDeepPng(const std::string &path, uint32_t width, uint32_t height) {
    PngLayout layout{width, height, PNG_COLOR_TYPE_RGB_ALPHA, 16};
    const std::vector<uint8_t> bytes = VariedBytes(8u * width * height, 31);
    // Neighbours around the steps of v / 257: 128 rounds to 0 and 129 to 1, 385 to 1 and 386 to 2,
    // 65406 to 254 and 65407 to 255. They take the first 13 samples, alpha included, so it takes
    // four pixels to hold them all.
    const uint16_t edges[] = {0, 1, 127, 128, 129, 256, 257, 385, 386, 32767, 65406, 65407, 65535};
    for (size_t i = 0; i < 4u * width * height; ++i)
        layout.samples.push_back(
            i < std::size(edges) ? edges[i] : uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]));
    WritePng(path, layout);
}

// As the fixtures' reader does, libpng's errors leave it as exceptions.
[[noreturn]] static void Throw(png_structp, png_const_charp message) {
    throw std::runtime_error(message);
}

DeepImage<uint16_t> ReadDeepPng(const std::string &path) {
    // Declared before reader, so the file is closed after libpng's structs are gone, on a throw as
    // well.
    std::unique_ptr<FILE, int (*)(FILE *)> file(fopen(path.c_str(), "rb"), fclose);
    if (!file)
        throw std::runtime_error(path + " cannot be opened");
    struct Reader {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Throw, nullptr);
        png_infop info = png_create_info_struct(png);
        ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
    } reader;
    png_structp png = reader.png;
    png_infop info = reader.info;
    png_init_io(png, file.get());
    png_read_info(png, info);
    if (png_get_bit_depth(png, info) != 16)
        throw std::runtime_error(path + " is not 16-bit");
    png_set_swap(png); // to the machine's order (little-endian here)
    // Has to follow png_set_swap: this call puts the requested transformation into effect for the
    // rows.
    png_read_update_info(png, info);
    DeepImage<uint16_t> read;
    read.width = png_get_image_width(png, info);
    read.height = png_get_image_height(png, info);
    read.channels = png_get_channels(png, info);
    read.samples.resize(size_t{read.width} * read.height * read.channels);
    for (uint32_t y = 0; y < read.height; ++y)
        png_read_row(png,
                     reinterpret_cast<png_bytep>(read.samples.data() +
                                                 size_t{y} * read.width * read.channels),
                     nullptr);
    return read;
}

DeepImage<float> ReadFloatTiff(const std::string &path) {
    std::unique_ptr<TIFF, void (*)(TIFF *)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tiff)
        throw std::runtime_error(path + " cannot be opened");
    // libtiff stores these four tags through 16-bit pointers, so channels is read here and only
    // then widened into the image's int.
    uint16_t bits = 0, format = 0, channels = 0, planar = 0;
    DeepImage<float> read;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &read.width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &read.height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    // A file without this tag gets the default, unsigned integer, and is refused below.
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    if (bits != 32 || format != SAMPLEFORMAT_IEEEFP || planar != PLANARCONFIG_CONTIG)
        throw std::runtime_error(path + " is not 32-bit float");
    read.channels = channels;
    read.samples.resize(size_t{read.width} * read.height * channels);
    for (uint32_t y = 0; y < read.height; ++y)
        if (TIFFReadScanline(tiff.get(), read.samples.data() + size_t{y} * read.width * channels,
                             y) < 0)
            throw std::runtime_error(path + " row " + std::to_string(y) + " cannot be read");
    return read;
}

namespace {

// The module's toning of one pixel's 8-bit rounding, red, green, blue.
template <typename Sample, typename ToByte>
Bgr TonedPixel(const DeepImage<Sample> &in, size_t pixel, ToByte toByte) {
    const Sample *rgb = in.samples.data() + pixel * in.channels;
    // Blue goes in first, and the result is turned round again so that index 0 is red, as
    // Expected's c counts.
    const Bgr toned = ClosedFormSepia({toByte(rgb[2]), toByte(rgb[1]), toByte(rgb[0])});
    return {toned[2], toned[1], toned[0]};
}

template <typename Sample, typename ToByte, typename Blend>
DeepImage<Sample> Expected(const DeepImage<Sample> &in, ToByte toByte, Blend blend) {
    // The copy brings the size and any alpha along; only the first three channels are overwritten,
    // so there must be at least three.
    DeepImage<Sample> out = in;
    for (size_t pixel = 0; pixel < size_t{in.width} * in.height; ++pixel) {
        const Bgr toned = TonedPixel(in, pixel, toByte);
        for (int c = 0; c < 3; ++c) {
            Sample &sample = out.samples[pixel * in.channels + c];
            sample = blend(sample, toned[c]);
        }
    }
    return out;
}

} // namespace

DeepImage<uint16_t> Expected16(const DeepImage<uint16_t> &in, int strength) {
    return Expected(
        in, [](uint16_t v) { return static_cast<unsigned char>(std::lround(v * 255.0 / 65535)); },
        [strength](uint16_t v, unsigned char t) {
            // v + (T - v) s / 100, rounded half up: in hundredths, never negative
            const int64_t big = 257 * int64_t{t};
            // With v 1000, t 10 and strength 37: big is 2570, and (100000 + 58090 + 50) / 100
            // gives 1581. Strength 0 gives back v exactly, 100 gives big.
            return static_cast<uint16_t>((100 * int64_t{v} + (big - v) * strength + 50) / 100);
        });
}

DeepImage<float> ExpectedFloat(const DeepImage<float> &in, int strength) {
    return Expected(
        in,
        [](float v) {
            // Float samples may lie outside 0 to 1, so they are clamped before the byte
            // conversion; 0.5 becomes 127.5 and rounds to 128.
            return static_cast<unsigned char>(v <= 0 ? 0 : v >= 1 ? 255 : std::lround(v * 255.0));
        },
        [strength](float v, unsigned char t) {
            // Weighs the unclamped v, so at strength 0 a sample of 1.5 stays 1.5. With v 0.5, t
            // 102 and strength 37: (31.5 + 14.8) / 100 = 0.463.
            return static_cast<float>((v * (100.0 - strength) + t / 255.0 * strength) / 100);
        });
}
