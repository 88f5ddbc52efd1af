// A PNG file decoded whole by one of the two PNG decoders: the host's,
// which takes the fast path where it can, or libpng alone. The two must
// agree on every input, pixels and failures alike.
#pragma once

#include "values/host_error.h"
#include "formats/image_format.h"
#include "formats/image_source.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct DecodedPngFile {
    std::optional<HostError> failed;
    int32_t width = 0, height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
    std::vector<std::string> leftOut; // what the metadata says was dropped

    bool operator==(const DecodedPngFile &other) const {
        return failed == other.failed && width == other.width && height == other.height &&
               channels == other.channels && pixels == other.pixels && leftOut == other.leftOut;
    }
};

using OpenPngDecoder = ImageFormat::SourceOpener;

DecodedPngFile DecodePngFile(OpenPngDecoder open, FILE *file, uint64_t pixelCap);
// The same bytes through both decoders; aborts where they differ.
void ComparePngDecoders(const uint8_t *data, size_t size, uint64_t pixelCap);
