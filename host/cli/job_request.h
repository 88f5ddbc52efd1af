// What the command line asks to be filtered, as the job plan takes it.
#pragma once

#include "formats/image_format.h"

#include <string>
#include <vector>

struct JobRequest {
    std::vector<std::string> inputs;
    std::string output;                  // the two-name form's output; "-" for standard output
    std::string outputDirectory;         // -o: many inputs into one directory
    std::string filesFrom;               // more inputs, listed in this file ("-": standard input)
    bool nulSeparated = false;           // that list is separated by NULs, not lines
    bool inPlace = false;                // each input replaced by its toned version
    std::string suffix;                  // outputs named NAME-suffix.EXT
    bool recursive = false;              // directories among the inputs are walked
    const ImageFormat *format = nullptr; // --format
};
