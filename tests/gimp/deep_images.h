// Images deeper than 8 bits as GIMP reads and writes them, and what the
// plug-in must make of each sample, written from the rule the plug-in's
// header states, apart from its code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Samples in red, green, blue (, alpha) order, row by row.
template <typename Sample> struct DeepImage {
    uint32_t width = 0, height = 0;
    int channels = 0;
    std::vector<Sample> samples;
};

// A 16-bit colour PNG with alpha whose samples include every edge the
// rounding to 8 bits has (0, 128 and 129 either side of a step, 65535).
void WriteDeepPng(const std::string &path, uint32_t width, uint32_t height);
// A 16-bit PNG; throws when it is not one.
DeepImage<uint16_t> ReadDeepPng(const std::string &path);
// A 32-bit float TIFF, contiguous; throws when it is not one.
DeepImage<float> ReadFloatTiff(const std::string &path);

// The image toned at strength percent, alpha left as it is.
DeepImage<uint16_t> Expected16(const DeepImage<uint16_t> &in, int strength);
DeepImage<float> ExpectedFloat(const DeepImage<float> &in, int strength);
