// Comments' character sets: the host keeps a comment as UTF-8, and each
// format says what its own texts are in (PNG's tEXt: Latin-1; its iTXt:
// UTF-8; a JPEG comment: whatever its writer used).
#pragma once

#include <cstdint>
#include <vector>

bool IsAscii(const std::vector<uint8_t> &text);
// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool IsUtf8(const std::vector<uint8_t> &text);
std::vector<uint8_t> Latin1ToUtf8(const std::vector<uint8_t> &text);
// Text with no declared set: UTF-8 where it is valid as such, else Latin-1.
std::vector<uint8_t> GuessedToUtf8(const std::vector<uint8_t> &text);
