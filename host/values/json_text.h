#pragma once

#include <string>

// bytes as a JSON string, quotes included. File names need not be UTF-8:
// a byte that is not part of valid UTF-8 is written as the lone surrogate
// U+DC00 + byte, as Python's os.fsdecode has it, so nothing is lost.
std::string JsonString(const std::string &bytes);
