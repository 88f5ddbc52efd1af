// What the command line decides for a run: plain values, shared by the
// parser, the batch and the image pipeline.
#pragma once

#include <cstdint>

struct EncodeSettings {
    int jpegQuality = 90;   // 1 .. 100
    int pngCompression = 6; // 0 .. 9
};

struct FilterSettings {
    EncodeSettings encode;
    uint64_t pixelCap;
    uint64_t maxMemory; // the whole run's, for images decoded whole
};

struct BatchOptions {
    FilterSettings settings;
    unsigned jobs;     // files at once, at least 1
    bool showProgress; // a bar on the terminal
    bool summary;      // a closing line of counts
};
