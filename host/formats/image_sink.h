// An encoder that takes an image one row at a time, in the order and
// layout that ImageSource hands them out.
#pragma once

#include "values/host_error.h"
#include "formats/image_metadata.h"
#include "values/settings.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ImageShape {
    int32_t width, height;
    int channels; // 3: blue, green, red; 4: with alpha after them
};

class ImageSink {
public:
    virtual ~ImageSink() = default;
    virtual std::optional<Failure> WriteRow(const uint8_t *row) = 0;
    // After the last row: completes the file, with what of metadata (the
    // source's, now that it has been read to its end) belongs after the image.
    virtual std::optional<Failure> Finish(const ImageMetadata &metadata) = 0;
};

// Both write the header to file, which stays the caller's, carrying what of
// metadata the format holds, unless settings say strip; what cannot be
// carried is said in *warnings. A JPEG has no alpha, so a four-channel image
// is composited over settings' background there.
std::unique_ptr<ImageSink> OpenPngSink(FILE *file, const ImageShape &shape,
                                       const ImageMetadata &metadata,
                                       const EncodeSettings &settings,
                                       std::vector<std::string> *warnings, Failure *failure);
std::unique_ptr<ImageSink> OpenJpegSink(FILE *file, const ImageShape &shape,
                                        const ImageMetadata &metadata,
                                        const EncodeSettings &settings,
                                        std::vector<std::string> *warnings, Failure *failure);
std::unique_ptr<ImageSink> OpenBmpSink(FILE *file, const ImageShape &shape,
                                       const ImageMetadata &metadata,
                                       const EncodeSettings &settings,
                                       std::vector<std::string> *warnings, Failure *failure);
std::unique_ptr<ImageSink> OpenTiffSink(FILE *file, const ImageShape &shape,
                                        const ImageMetadata &metadata,
                                        const EncodeSettings &settings,
                                        std::vector<std::string> *warnings, Failure *failure);
std::unique_ptr<ImageSink> OpenWebpSink(FILE *file, const ImageShape &shape,
                                        const ImageMetadata &metadata,
                                        const EncodeSettings &settings,
                                        std::vector<std::string> *warnings, Failure *failure);
