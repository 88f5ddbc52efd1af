#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What a file's run tells the batch as it goes: its height once its header
// is read (its size), the rows stored since last told, a block of them at
// a time and the last ones surely, warnings about what could not be kept,
// and under -v alone (unset without it) notes of what was done besides.
struct FileEvents {
    std::function<void(int32_t width, int32_t height)> started;
    std::function<void(int32_t rows)> rowsDone;
    std::function<void(const std::string &warning)> warned;
    std::function<void(const std::string &note)> noted;
};
