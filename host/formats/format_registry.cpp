/*
 * Finds image formats in the list that Formats() returns and builds the texts that name them. The
 * lookups walk that list in order and give back a pointer to the first entry that fits, or null. A
 * file name is cut down to its lower-case extension and then takes the same path as a --format
 * word. The texts for messages walk the same list, so an entry added there shows up in lookups and
 * messages alike.
 */
#include "formats/format_registry.h"

#include "values/list_text.h"

#include <algorithm>
#include <cctype>

// List order decides when two formats would accept the same bytes. length is handed on, so a file
// too short for a signature is for each sniff to turn down.
const ImageFormat *FormatFromSignature(const uint8_t *bytes, size_t length) {
    for (const ImageFormat *format : Formats())
        if (format->sniff(bytes, length))
            return format;
    return nullptr;
}

const ImageFormat *FormatFromWord(const std::string &word) {
    for (const ImageFormat *format : Formats()) {
        if (word == FormatWord(*format))
            return format;
        // A format with fewer than four extensions leaves null places, which must be skipped:
        // comparing a string with a null pointer is undefined.
        for (const char *known : format->extensions)
            if (known && word == known)
                return format;
    }
    return nullptr;
}

std::string FormatWord(const ImageFormat &format) {
    std::string word = format.name;
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word;
}

namespace {

std::string EveryFormat(std::string (*shown)(const ImageFormat &), const char *conjunction) {
    std::vector<std::string> items;
    for (const ImageFormat *format : Formats())
        items.push_back(shown(*format));
    return ListText(items, conjunction);
}

} // namespace

std::string FormatNames(const char *conjunction) {
    return EveryFormat([](const ImageFormat &format) { return std::string(format.name); },
                       conjunction);
}

std::string OutputExtensions(const char *conjunction) {
    return EveryFormat(ExtensionOf, conjunction);
}

const ImageFormat *FormatFromName(const std::string &path) {
    // Looking for the slash as well keeps a dot in a folder's name from counting:
    // "shots.png/photo" stops at the slash and gives null.
    size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return nullptr;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return FormatFromWord(extension);
}

std::string ExtensionsByFormat() {
    std::string text;
    for (const ImageFormat *format : Formats()) {
        text += text.empty() ? "" : "; ";
        bool first = true;
        for (const char *extension : format->extensions)
            if (extension) {
                text += std::string(first ? "." : ", .") + extension;
                first = false;
            }
    }
    return text;
}
