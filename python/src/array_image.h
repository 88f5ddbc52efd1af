// A numpy image, red, green, blue (then alpha) at any strides, seen as the
// module run in process sees an image: a source of rows and a sink for them, in the
// plug-in's order of blue, green, red.
#pragma once

#include "formats/image_sink.h"
#include "formats/image_source.h"

#include <cstddef>
#include <cstdint>

struct PixelView {
    uint8_t *data;
    int32_t width, height;
    int channels; // 3 or 4
    ptrdiff_t rowStride, pixelStride, channelStride;
};

class ArraySource : public ImageSource {
public:
    explicit ArraySource(const PixelView &view);
    uint64_t WholeImageBytes() const override { return 0; }
    std::optional<Failure> Start(uint64_t) override { return std::nullopt; }
    std::optional<Failure> ReadRow(uint8_t *row) override;
    std::optional<Failure> Finish() override { return std::nullopt; }

private:
    PixelView view_;
    int32_t next_ = 0;
};

class ArraySink : public ImageSink {
public:
    explicit ArraySink(const PixelView &view) : view_(view) {}
    std::optional<Failure> WriteRow(const uint8_t *row) override;
    std::optional<Failure> Finish(const ImageMetadata &) override { return std::nullopt; }

private:
    PixelView view_;
    int32_t next_ = 0;
};
