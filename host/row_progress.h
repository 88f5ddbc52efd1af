#pragma once

#include <cstdint>
#include <functional>

// Told the image's height once its header is read, then once per row stored.
struct RowProgress {
    std::function<void(int32_t height)> started;
    std::function<void()> rowDone;
};
