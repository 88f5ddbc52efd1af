/*
 * Reads and sets the orientation in an EXIF block's first directory. Both functions find the tag
 * through OrientationEntry, so one that is not a single SHORT is neither read nor overwritten.
 */
#include "formats/exif/exif_orientation.h"

#include "formats/exif/exif_ifd.h"

namespace {

constexpr uint16_t OrientationTag = 0x0112;

std::optional<size_t> OrientationEntry(const ExifIfd &ifd) {
    if (!ifd.Valid())
        return std::nullopt;
    std::optional<size_t> entry = ifd.Entry(*ifd.First(), OrientationTag);
    if (!entry || ifd.Read16(*entry + 2) != 3 || ifd.Read32(*entry + 4) != 1)
        return std::nullopt;
    return entry;
}

} // namespace

std::optional<uint16_t> ExifOrientation(const std::vector<uint8_t> &exif) {
    const ExifIfd ifd(exif);
    const std::optional<size_t> entry = OrientationEntry(ifd);
    if (!entry)
        return std::nullopt;
    // The value starts 8 bytes into the entry, after tag, type and count.
    const uint16_t value = ifd.Read16(*entry + 8);
    if (value < 1 || value > 8)
        return std::nullopt;
    return value;
}

std::vector<uint8_t> ExifWithOrientation(std::vector<uint8_t> exif, uint16_t orientation) {
    // The result is 26 bytes: 8 of header, 2 of count, 12 of entry and 4 of next pointer.
    // Orientation 6 puts 0, 6 at bytes 18 and 19, and the two after them pad the field.
    if (exif.empty()) {
        // big-endian, IFD0 at 8 with one SHORT entry, no IFD after it
        return {'M',
                'M',
                0,
                42,
                0,
                0,
                0,
                8,
                0,
                1,
                0x01,
                0x12,
                0,
                3,
                0,
                0,
                0,
                1,
                static_cast<uint8_t>(orientation >> 8),
                static_cast<uint8_t>(orientation),
                0,
                0,
                0,
                0,
                0,
                0};
    }
    const ExifIfd ifd(exif);
    // ifd refers to this same exif, and overwriting two bytes in place leaves its offsets valid.
    if (const std::optional<size_t> entry = OrientationEntry(ifd))
        PutExif16(exif, ifd.LittleEndian(), *entry + 8, orientation);
    return exif;
}
