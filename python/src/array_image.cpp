#include "array_image.h"

namespace {

// Where channel c of pixel x of row y lies; numpy's strides may be negative.
uint8_t *At(const PixelView &view, int32_t y, int32_t x, int c) {
    return view.data + y * view.rowStride + x * view.pixelStride + c * view.channelStride;
}

// Red and blue swap places between numpy's order and the plug-in's; alpha
// stays fourth.
constexpr int Swapped[4] = {2, 1, 0, 3};

} // namespace

ArraySource::ArraySource(const PixelView &view) : view_(view) {
    width_ = view.width;
    height_ = view.height;
    channels_ = view.channels;
}

std::optional<Failure> ArraySource::ReadRow(uint8_t *row) {
    for (int32_t x = 0; x < view_.width; ++x)
        for (int c = 0; c < view_.channels; ++c)
            *row++ = *At(view_, next_, x, Swapped[c]);
    ++next_;
    return std::nullopt;
}

std::optional<Failure> ArraySink::WriteRow(const uint8_t *row) {
    for (int32_t x = 0; x < view_.width; ++x)
        for (int c = 0; c < view_.channels; ++c)
            *At(view_, next_, x, Swapped[c]) = *row++;
    ++next_;
    return std::nullopt;
}
