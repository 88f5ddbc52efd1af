// BMP, TIFF and WebP test images, made and read apart from the host's own
// codecs: BMPs byte by byte as the format lays them out, TIFFs and WebPs
// with libtiff and libwebp directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct BmpLayout {
    uint32_t headerBytes = 40; // 12 (OS/2 core), 40, 108 (V4) or 124 (V5)
    int bitCount = 24;
    uint32_t compression = 0; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    int32_t width = 0, height = 0;
    bool topDown = false;
    std::vector<std::array<uint8_t, 3>> palette; // blue, green, red
    std::array<uint32_t, 4> masks = {};          // red, green, blue, alpha, for bit fields
    std::vector<uint32_t> pixels; // top row first: palette indices or whole pixel values
    std::vector<uint8_t> rle;     // for RLE, the data as it is
    int32_t xPerMetre = 2835, yPerMetre = 2835;
    std::vector<uint8_t> iccProfile; // with a V5 header: embedded after the pixels
};

// The file's bytes.
std::vector<uint8_t> BmpFile(const BmpLayout &layout);

// A BMP's pixels as the format defines them, top row first: blue, green,
// red and, when withAlpha, alpha. Reads what rq-sep writes (24-bit, and
// 32-bit with the masks it uses), either way up.
struct DecodedBmp {
    int32_t width = 0, height = 0;
    bool topDown = false;
    std::vector<uint8_t> pixels;
};
DecodedBmp ReadBmp(const std::vector<uint8_t> &file, bool withAlpha);

struct TiffLayout {
    uint32_t width = 0, height = 0;
    int bits = 8;
    int samples = 3;       // per pixel, alpha included
    int photometric = 2;   // PHOTOMETRIC_*
    int alpha = 0;         // 0 none, else EXTRASAMPLE_ASSOCALPHA or _UNASSALPHA
    uint32_t tileSize = 0; // tiles of this side, or strips when 0
    uint32_t rowsPerStrip = 3;
    int orientation = 0;            // the Orientation tag, when not 0
    bool exifDirectory = false;     // with an EXIF directory of one date
    std::vector<uint16_t> colormap; // red, then green, then blue, 16-bit, for palettes
    std::vector<uint16_t> samples_; // row by row
    std::vector<uint8_t> iccProfile, xmp;
    int compression = 5;                    // COMPRESSION_*, LZW unless set
    float xResolution = 0, yResolution = 0; // written when not 0
    int resolutionUnit = 2;                 // RESUNIT_*
};
// An 8-bit page of reproducibly varied samples.
TiffLayout VariedTiffPage(uint32_t width, uint32_t height, int samples, int photometric, int alpha,
                          unsigned seed);
void WriteTiff(const std::string &path, const TiffLayout &layout);
// An old-style JPEG-in-TIFF, as early scanners wrote it: the whole JPEG
// stream placed by JPEGInterchangeFormat, its one strip the same bytes.
std::vector<uint8_t> OldStyleJpegTiff(const std::vector<uint8_t> &jpeg, uint32_t width,
                                      uint32_t height);
// One page after another, each a directory of its own.
void WriteTiffPages(const std::string &path, const std::vector<TiffLayout> &pages);

// libtiff's own reading of an 8-bit RGB or RGBA TIFF's page (from 0): blue,
// green, red (alpha).
std::vector<uint8_t> ReadTiffPixels(const std::string &path, int *channels, int page = 0);

// With exif and an ICC profile, through libwebpmux's EXIF and ICCP chunks.
void WriteWebp(const std::string &path, uint32_t width, uint32_t height,
               const std::vector<uint8_t> &bgra, bool lossless,
               const std::vector<uint8_t> &exif = {}, const std::vector<uint8_t> &iccProfile = {});
// The EXIF chunk of a WebP file, empty when it has none.
std::vector<uint8_t> WebpExif(const std::string &path);
// A frame of an animation, lossless, at an offset of the canvas (even).
struct WebpFrame {
    uint32_t width = 0, height = 0, x = 0, y = 0;
    std::vector<uint8_t> bgra;
};
void WriteAnimatedWebp(const std::string &path, uint32_t width, uint32_t height,
                       const std::vector<WebpFrame> &frames);
// libwebp's own decoding: blue, green, red, alpha.
std::vector<uint8_t> ReadWebpPixels(const std::string &path, int *width, int *height);
