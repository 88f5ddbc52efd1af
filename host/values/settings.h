// What the command line decides for a run: plain values, shared by the
// parser, the batch and the image pipeline.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// A JPEG's chroma sampling: 4:4:4 full, 4:2:2 halved across, 4:2:0 halved
// both ways, 4:4:0 halved down.
enum class ChromaSubsampling { Full, HalfAcross, HalfBoth, HalfDown };

struct EncodeSettings {
    // 1 .. 100, and how chroma is sampled; unset, a JPEG input's own,
    // otherwise 90 and 4:2:0
    std::optional<int> jpegQuality;
    std::optional<ChromaSubsampling> jpegSubsampling;
    // Huffman tables made for the image rather than the standard ones: a
    // file smaller by a tenth or so, for a second pass over the image's
    // coefficients, held whole. Progressive scans always have them.
    bool jpegOptimize = true;
    bool jpegProgressive = false;
    int pngCompression = 6; // libdeflate's level, 0 .. 12
    int webpQuality = 90;   // 0 .. 100, for lossy WebP
    bool webpLossless = false;
    bool strip = false; // write no metadata at all
    // What transparent pixels are shown over where the output has no
    // alpha: blue, green, red.
    std::array<uint8_t, 3> background = {255, 255, 255};
};

// What the host does to the pixels around the module's toning; the
// defaults do nothing.
struct PixelSteps {
    int strength = 100;      // how much of the toning is kept, in percent
    bool autoOrient = false; // pixels turned as the orientation says, then marked upright
    bool toSrgb = false;     // pixels with a profile converted to sRGB before toning
};

struct FilterSettings {
    EncodeSettings encode;
    uint64_t pixelCap = 0;
    uint64_t maxMemory = 0; // the whole run's, for images decoded whole
    bool noClobber = false; // existing outputs are left alone
    int page = 0;           // of a file of several images, the one toned (from 1); 0: none
    PixelSteps steps;
};

struct BatchOptions {
    FilterSettings settings;
    unsigned jobs = 1;         // files at once, at least 1
    bool showProgress = false; // a bar on the terminal
    bool summary = false;      // a closing line of counts
    bool verbose = false;      // a line for each file as it is done
};
