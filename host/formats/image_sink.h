// An encoder that takes an image one row at a time, in the order and
// layout that ImageSource hands them out.
#pragma once

#include "values/host_error.h"
#include "formats/image_format.h"
#include "formats/image_metadata.h"
#include "values/settings.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ImageSink {
public:
    virtual ~ImageSink() = default;
    virtual std::optional<Failure> WriteRow(const uint8_t *row) = 0;
    // After a page's last row: begins another page of shape in the same file,
    // carrying what of metadata (that page's) the format holds. Only sinks
    // whose format holds pages are asked to.
    virtual std::optional<Failure> NextPage(const ImageShape &shape,
                                            const ImageMetadata &metadata) {
        (void)shape;
        (void)metadata;
        return Failure{HostError::CannotWrite, "the format holds one image"};
    }
    // After the last row: completes the file, with what of metadata (the
    // source's, now that it has been read to its end) belongs after the image.
    virtual std::optional<Failure> Finish(const ImageMetadata &metadata) = 0;
};
