/*
 * Writes arbitrary bytes as a quoted JSON string in one pass. At each position the text is tested
 * for a valid UTF-8 sequence, which is copied whole or escaped; a byte that starts none becomes a
 * surrogate escape of its own.
 */
#include "values/json_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0. Overlong forms,
// surrogates and code points past U+10FFFF are not valid.
size_t Utf8Length(const std::string &text, size_t i) {
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
    const uint8_t lead = byte(i);
    size_t length;
    uint32_t point;
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, point = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, point = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, point = lead & 0x07u;
    else
        return 0;
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        point = point << 6 | (byte(i + k) & 0x3Fu);
    }
    // The lead byte alone does not exclude longer overlong forms: E0 80 80 decodes to 0, below the
    // 0x800 a three-byte sequence must reach.
    const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

std::string Escaped(unsigned codeUnit) {
    // Six characters and the terminating zero, enough for any code unit up to 0xFFFF.
    char escaped[7];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", codeUnit);
    return escaped;
}

} // namespace

std::string JsonString(const std::string &bytes) {
    std::string json = "\"";
    for (size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        const size_t length = Utf8Length(bytes, i);
        if (length == 0)
            json += Escaped(0xDC00u + byte);
        else if (byte == '"' || byte == '\\')
            json += std::string("\\") + bytes[i];
        else if (byte == '\n')
            json += "\\n";
        else if (byte < 0x20 || byte == 0x7F)
            json += Escaped(byte);
        else
            json.append(bytes, i, length);
        i += length ? length : 1;
    }
    return json + "\"";
}
