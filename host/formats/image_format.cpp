/*
 * Answers questions about formats from one constant table, with a row for each format's name,
 * output extension and accepted words. Words and file names lead to a format through the table,
 * and a format leads back to its name and extension through NamesOf. Signatures are the exception:
 * they are tested in code, since some need two places or several variants.
 */
#include "formats/image_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

struct FormatNames {
    ImageFormat format;
    const char *name;      // in messages
    const char *extension; // the one outputs get
    // Places a row does not fill are null, and FormatFromWord skips them. JPEG fills four of the
    // five.
    const char *words[5];  // extensions and --format words, lower case
};

const FormatNames Formats[] = {
    {ImageFormat::Png, "PNG", ".png", {"png"}},
    {ImageFormat::Jpeg, "JPEG", ".jpg", {"jpg", "jpeg", "jpe", "jfif"}},
    {ImageFormat::Bmp, "BMP", ".bmp", {"bmp"}},
    {ImageFormat::Tiff, "TIFF", ".tif", {"tif", "tiff"}},
    {ImageFormat::Webp, "WebP", ".webp", {"webp"}},
};

const FormatNames &NamesOf(ImageFormat format) {
    for (const FormatNames &names : Formats)
        if (names.format == format)
            return names;
    // A value without a row gets the first one, PNG, so the callers can use the reference without
    // a check.
    return Formats[0];
}

// The length is tested first, so memcmp stays within the bytes given. size is passed rather than
// measured because the TIFF signatures contain zero bytes, where strlen would stop.
bool Begins(const uint8_t *bytes, size_t length, const char *signature, size_t size,
            size_t at = 0) {
    return length >= at + size && std::memcmp(bytes + at, signature, size) == 0;
}

} // namespace

std::optional<ImageFormat> FormatFromSignature(const uint8_t *bytes, size_t length) {
    if (Begins(bytes, length, "\x89PNG\r\n\x1A\n", 8))
        return ImageFormat::Png;
    if (Begins(bytes, length, "\xFF\xD8\xFF", 3))
        return ImageFormat::Jpeg;
    if (Begins(bytes, length, "BM", 2))
        return ImageFormat::Bmp;
    // little- and big-endian, classic and BigTIFF
    if (Begins(bytes, length, "II*\0", 4) || Begins(bytes, length, "MM\0*", 4) ||
        Begins(bytes, length, "II+\0", 4) || Begins(bytes, length, "MM\0+", 4))
        return ImageFormat::Tiff;
    // RIFF is a container for other kinds of file too, so the form type at byte 8, after the four
    // size bytes, must match as well. That takes 12 bytes.
    if (Begins(bytes, length, "RIFF", 4) && Begins(bytes, length, "WEBP", 4, 8))
        return ImageFormat::Webp;
    return std::nullopt;
}

std::optional<ImageFormat> FormatFromWord(const std::string &word) {
    for (const FormatNames &names : Formats)
        for (const char *known : names.words)
            if (known && word == known)
                return names.format;
    return std::nullopt;
}

std::optional<ImageFormat> FormatFromName(const std::string &path) {
    // The last dot counts only if no slash follows it, so a dot in a folder's name is not taken
    // for an extension.
    size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return std::nullopt;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return FormatFromWord(extension);
}

const char *ExtensionOf(ImageFormat format) { return NamesOf(format).extension; }

const char *NameOf(ImageFormat format) { return NamesOf(format).name; }
