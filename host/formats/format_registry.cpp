#include "formats/format_registry.h"

#include "formats/bmp/bmp_format.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/png/png_format.h"
#include "formats/tiff/tiff_format.h"
#include "formats/webp/webp_format.h"

#include <algorithm>
#include <cctype>

const std::vector<const ImageFormat *> &Formats() {
    static const std::vector<const ImageFormat *> formats = {&PngFormat, &JpegFormat, &BmpFormat,
                                                             &TiffFormat, &WebpFormat};
    return formats;
}

const ImageFormat *FormatFromSignature(const uint8_t *bytes, size_t length) {
    for (const ImageFormat *format : Formats())
        if (format->sniff(bytes, length))
            return format;
    return nullptr;
}

const ImageFormat *FormatFromWord(const std::string &word) {
    for (const ImageFormat *format : Formats())
        for (const char *known : format->words)
            if (known && word == known)
                return format;
    return nullptr;
}

const ImageFormat *FormatFromName(const std::string &path) {
    size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return nullptr;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return FormatFromWord(extension);
}
