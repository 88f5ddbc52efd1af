#pragma once

#include "formats/image_format.h"

#include <optional>
#include <string>

// One input to filter into one output. "-" is standard input or output.
struct FileJob {
    std::string input, output;
    std::optional<ImageFormat> format; // the output's; none: the input's
};
