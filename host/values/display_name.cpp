#include "values/display_name.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at i and its code point, or
// 0 where the bytes are not UTF-8 (a lone 0x9B, which 8-bit terminals obey
// as CSI, among them).
size_t Utf8Sequence(const std::string &text, size_t i, uint32_t *codePoint) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (next & 0x3F);
    }
    // overlong forms, surrogates and past U+10FFFF are not UTF-8 either
    static const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < shortest[length] || (value >= 0xD800 && value < 0xE000) || value > 0x10FFFF)
        return 0;
    *codePoint = value;
    return length;
}

// C0 controls, DEL, C1 controls, and the marks and overrides that turn
// text right to left, with which a name can show as another.
bool IsControl(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendEscaped(std::string *shown, const std::string &name, size_t from, size_t length) {
    for (size_t k = from; k < from + length; ++k) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(name[k]));
        *shown += escaped;
    }
}

} // namespace

std::string DisplayName(const std::string &name) {
    bool plain = true;
    for (size_t i = 0, length; i < name.size() && plain; i += length) {
        uint32_t c = 0;
        length = Utf8Sequence(name, i, &c);
        plain = length > 0 && !IsControl(c);
        length = length ? length : 1;
    }
    if (plain)
        return name;

    std::string shown = "\"";
    for (size_t i = 0, length; i < name.size(); i += length) {
        uint32_t c = 0;
        length = Utf8Sequence(name, i, &c);
        if (length == 0) {
            length = 1;
            AppendEscaped(&shown, name, i, 1);
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '"' || c == '\\') {
            shown += std::string("\\") + name[i];
        } else if (IsControl(c)) {
            AppendEscaped(&shown, name, i, length);
        } else {
            shown.append(name, i, length);
        }
    }
    return shown + "\"";
}
