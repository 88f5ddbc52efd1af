/*
 * Tests which character set a comment's bytes fit and turns Latin-1 into UTF-8. The guess rests on
 * the strict UTF-8 check: accented Latin-1 text seldom forms valid sequences, so whatever fails is
 * converted byte by byte.
 */
#include "formats/text_encoding.h"

#include <algorithm>

bool IsAscii(const std::vector<uint8_t> &text) {
    return std::all_of(text.begin(), text.end(), [](uint8_t byte) { return byte < 0x80; });
}

bool IsUtf8(const std::vector<uint8_t> &text) {
    for (size_t i = 0; i < text.size();) {
        const uint8_t lead = text[i];
        size_t length = 1;
        uint32_t lowest = 0, value = lead;
        if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, lowest = 0x10000, value = lead & 0x07u;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, lowest = 0x800, value = lead & 0x0Fu;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, lowest = 0x80, value = lead & 0x1Fu;
        else if (lead >= 0x80)
            return false;
        // A sequence cut off by the end of the text fails here, before the loop below could read
        // past it.
        if (text.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
            value = value << 6 | (text[i + k] & 0x3Fu);
        }
        // The bytes E0 80 80 decode to 0, below the 0x800 that three bytes must reach, so they are
        // refused.
        if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::vector<uint8_t> Latin1ToUtf8(const std::vector<uint8_t> &text) {
    std::vector<uint8_t> utf8;
    utf8.reserve(text.size());
    for (uint8_t byte : text)
        if (byte < 0x80) {
            utf8.push_back(byte);
        } else {
            // 0xE9 becomes C3 A9: its top two bits go in the first byte, its low six in the
            // second.
            utf8.push_back(static_cast<uint8_t>(0xC0 | byte >> 6));
            utf8.push_back(static_cast<uint8_t>(0x80 | (byte & 0x3F)));
        }
    return utf8;
}

std::vector<uint8_t> GuessedToUtf8(const std::vector<uint8_t> &text) {
    return IsUtf8(text) ? text : Latin1ToUtf8(text);
}
