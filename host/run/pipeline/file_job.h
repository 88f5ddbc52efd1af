#pragma once

#include "formats/image_format.h"

#include <string>

// One input to filter into one output. "-" is standard input or output.
struct FileJob {
    std::string input, output;
    const ImageFormat *format = nullptr; // the output's; null: the input's
};
