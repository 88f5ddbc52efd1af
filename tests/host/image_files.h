// Test images written and read with libpng and libjpeg directly, apart
// from the host's own codecs, so that the host is checked against them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A PNG chunk as the file holds it, without length and CRC.
struct PngChunk {
    std::string type;
    std::vector<uint8_t> data;
    bool afterImage = false;
    bool operator==(const PngChunk &other) const {
        return type == other.type && data == other.data && afterImage == other.afterImage;
    }
};

// A JPEG marker before the image: its code (0xE1 for APP1) and its data
// after the length.
struct JpegMarker {
    int code;
    std::vector<uint8_t> data;
    bool operator==(const JpegMarker &other) const {
        return code == other.code && data == other.data;
    }
};

struct PngLayout {
    uint32_t width = 0, height = 0;
    int colorType = 2; // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint16_t> samples;     // row by row, one per channel (or palette index)
    std::vector<uint8_t> palette;      // red, green, blue per entry
    std::vector<uint8_t> transparency; // tRNS: alpha per palette entry
    std::vector<uint8_t> iccProfile, exif;
    std::vector<PngChunk> chunks; // written as they are, before or after the image
};

// Pixels as blue, green, red and, with alpha, alpha: the plug-in's order.
struct Decoded {
    uint32_t width = 0, height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> iccProfile, exif;
};

void WritePng(const std::string &path, const PngLayout &layout);
// An 8-bit colour PNG of reproducibly varied pixels.
PngLayout VariedRgbPng(uint32_t width, uint32_t height, unsigned seed);
// An APNG of two frames: still, its image, is the first, and a second
// follows in fdAT.
PngLayout TwoFrameApng(const PngLayout &still);
Decoded ReadPng(const std::string &path);

// bgr: width * height pixels of blue, green, red.
void WriteJpeg(const std::string &path, uint32_t width, uint32_t height,
               const std::vector<uint8_t> &bgr, const std::vector<uint8_t> &iccProfile = {},
               const std::vector<uint8_t> &exif = {});
// Four channels of varied ink, which the host does not take.
void WriteCmykJpeg(const std::string &path, uint32_t width, uint32_t height);
// A JPEG with markers of its own after SOI (and JFIF's APP0 first, with
// the density given, when jfif is set); grey when bgr has one channel a pixel.
struct JpegExtras {
    std::vector<JpegMarker> markers;
    bool jfif = true;
    int densityUnit = 0, xDensity = 1, yDensity = 1;
    int quality = 95;
    int lumaH = 2, lumaV = 2; // the luma's sampling factors, the chroma's being 1 by 1
    // in natural order; when given, the luma's and the chroma's tables
    // in place of quality's
    std::vector<unsigned> lumaTable, chromaTable;
};
void WriteJpegWith(const std::string &path, uint32_t width, uint32_t height,
                   const std::vector<uint8_t> &samples, int components, const JpegExtras &extras);

// The chunks of a PNG file but IHDR, IDAT and IEND, in order; the markers
// of a JPEG file from SOI to the first SOS. Read straight from the bytes.
std::vector<PngChunk> PngChunksOf(const std::vector<uint8_t> &png);
std::vector<JpegMarker> JpegMarkersOf(const std::vector<uint8_t> &jpeg);

// A progressive JPEG: libjpeg's usual 10 scans, or, with manyScans, one
// scan per coefficient, component and bit, 568 in all.
void WriteProgressiveJpeg(const std::string &path, uint32_t width, uint32_t height,
                          const std::vector<uint8_t> &bgr, bool manyScans);
Decoded ReadJpeg(const std::string &path);

// How a JPEG was quantised (in natural order; chroma empty for grey) and
// sampled (the luma's factors).
struct JpegCodingSeen {
    std::vector<unsigned> luma, chroma;
    int lumaH = 0, lumaV = 0;
    bool operator==(const JpegCodingSeen &other) const {
        return luma == other.luma && chroma == other.chroma && lumaH == other.lumaH &&
               lumaV == other.lumaV;
    }
};
JpegCodingSeen JpegCodingOf(const std::string &path);
// What libjpeg's jpeg_set_quality gives a colour image at quality.
JpegCodingSeen LibjpegCoding(int quality, int lumaH, int lumaV);

// A small but well-formed RGB display profile, and a small EXIF block.
std::vector<uint8_t> TestIccProfile();
std::vector<uint8_t> TestExif();
// A camera's EXIF, big-endian: IFD0's make, model, date, orientation 1,
// artist and copyright; an EXIF directory of the date taken, exposure, ISO
// and an interoperability directory; a GPS directory of a latitude. With
// printIm, IFD0 holds a PrintIM tag (0xC4A5); with a thumbnail (a JPEG
// stream), an IFD1 places it.
std::vector<uint8_t> CameraExif(bool printIm = false, const std::vector<uint8_t> &thumbnail = {});

// How an image stored in an EXIF orientation is shown: what a viewer does
// to the stored pixels.
Decoded Shown(const Decoded &stored, uint16_t orientation);

// Varied colours, reproducible: width * height * channels bytes.
std::vector<uint8_t> VariedBytes(size_t count, unsigned seed);

std::vector<uint8_t> ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);
