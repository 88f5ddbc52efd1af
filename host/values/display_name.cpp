#include "values/display_name.h"

#include <cstdio>

namespace {

// C0 controls, DEL, and the C1 controls as UTF-8 encodes them (C2 80 ..
// C2 9F), which some terminals obey as readily as ESC.
bool IsControl(const std::string &name, size_t i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F)
        return true;
    return byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
           static_cast<unsigned char>(name[i + 1]) <= 0x9F;
}

} // namespace

std::string DisplayName(const std::string &name) {
    bool plain = true;
    for (size_t i = 0; i < name.size() && plain; ++i)
        plain = !IsControl(name, i);
    if (plain)
        return name;

    std::string shown = "\"";
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte == '\n')
            shown += "\\n";
        else if (byte == '\t')
            shown += "\\t";
        else if (byte == '"' || byte == '\\')
            shown += std::string("\\") + name[i];
        else if (IsControl(name, i)) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else
            shown += name[i];
    }
    return shown + "\"";
}
