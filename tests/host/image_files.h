// Test images written and read with libpng and libjpeg directly, apart
// from the host's own codecs, so that the host is checked against them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngLayout {
    uint32_t width = 0, height = 0;
    int colorType = 2; // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint16_t> samples;     // row by row, one per channel (or palette index)
    std::vector<uint8_t> palette;      // red, green, blue per entry
    std::vector<uint8_t> transparency; // tRNS: alpha per palette entry
    std::vector<uint8_t> iccProfile, exif;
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
Decoded ReadPng(const std::string &path);

// bgr: width * height pixels of blue, green, red.
void WriteJpeg(const std::string &path, uint32_t width, uint32_t height,
               const std::vector<uint8_t> &bgr, const std::vector<uint8_t> &iccProfile = {},
               const std::vector<uint8_t> &exif = {});
// Four channels of varied ink, which the host does not take.
void WriteCmykJpeg(const std::string &path, uint32_t width, uint32_t height);
// A progressive JPEG: libjpeg's usual 10 scans, or, with manyScans, one
// scan per coefficient, component and bit, 568 in all.
void WriteProgressiveJpeg(const std::string &path, uint32_t width, uint32_t height,
                          const std::vector<uint8_t> &bgr, bool manyScans);
Decoded ReadJpeg(const std::string &path);

// A small but well-formed RGB display profile, and a small EXIF block.
std::vector<uint8_t> TestIccProfile();
std::vector<uint8_t> TestExif();

// Varied colours, reproducible: width * height * channels bytes.
std::vector<uint8_t> VariedBytes(size_t count, unsigned seed);

std::vector<uint8_t> ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);
