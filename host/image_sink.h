// An encoder that takes an image one row at a time, in the order and
// layout that ImageSource hands them out.
#pragma once

#include "host_error.h"
#include "image_metadata.h"
#include "settings.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

struct ImageShape {
    int32_t width, height;
    int channels; // 3: blue, green, red; 4: with alpha after them
};

class ImageSink {
public:
    virtual ~ImageSink() = default;
    virtual std::optional<Failure> WriteRow(const uint8_t *row) = 0;
    // After the last row: completes the file.
    virtual std::optional<Failure> Finish() = 0;
};

// Both write the header to file, which stays the caller's. A JPEG has no
// alpha, so a four-channel image loses it there.
std::unique_ptr<ImageSink> OpenPngSink(FILE *file, const ImageShape &shape,
                                       const ImageMetadata &metadata,
                                       const EncodeSettings &settings, Failure *failure);
std::unique_ptr<ImageSink> OpenJpegSink(FILE *file, const ImageShape &shape,
                                        const ImageMetadata &metadata,
                                        const EncodeSettings &settings, Failure *failure);
