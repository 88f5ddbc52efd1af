/*
 * Works out whether a file is PNG or JPEG from its leading bytes, its name or an option word, and
 * turns the answer back into an extension or a display name. An unrecognised input gives nullopt,
 * which leaves the caller to decide what that means.
 */
#include "image_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>

std::optional<ImageFormat> FormatFromSignature(const uint8_t *bytes, size_t length) {
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length is tested first so that a short file is not read past its end.
    if (length >= sizeof png && std::memcmp(bytes, png, sizeof png) == 0)
        return ImageFormat::Png;
    if (length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ImageFormat::Jpeg;
    return std::nullopt;
}

std::optional<ImageFormat> FormatFromName(const std::string &path) {
    // Whichever of dot and slash comes last decides: "a.png/b" stops at the slash and so has no
    // extension.
    size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return std::nullopt;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "png")
        return ImageFormat::Png;
    if (extension == "jpg" || extension == "jpeg" || extension == "jpe" || extension == "jfif")
        return ImageFormat::Jpeg;
    return std::nullopt;
}

std::optional<ImageFormat> FormatFromWord(const std::string &word) {
    if (word == "png")
        return ImageFormat::Png;
    if (word == "jpeg" || word == "jpg")
        return ImageFormat::Jpeg;
    return std::nullopt;
}

const char *ExtensionOf(ImageFormat format) { return format == ImageFormat::Png ? ".png" : ".jpg"; }

const char *NameOf(ImageFormat format) { return format == ImageFormat::Png ? "PNG" : "JPEG"; }
