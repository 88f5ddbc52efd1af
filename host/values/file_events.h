#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What a file's run tells the batch as it goes: its height once its header
// is read (its size), each row stored, and warnings about what could not be kept.
struct FileEvents {
    std::function<void(int32_t width, int32_t height)> started;
    std::function<void()> rowDone;
    std::function<void(const std::string &warning)> warned;
};
