/*
 * Finds directories, entries and small numbers in an EXIF block by offset, without copying it. The
 * constructor and Next hand out a directory only once its entries and next pointer are known to
 * lie within the block. Entry, Number and the Read methods rely on that and check no bounds, so
 * they must be given offsets that came from there.
 */
#include "formats/exif/exif_ifd.h"

namespace {

constexpr size_t EntryBytes = 12;

} // namespace

ExifIfd::ExifIfd(const std::vector<uint8_t> &exif) : bytes_(exif) {
    if (exif.size() < 8 || exif[0] != exif[1] || (exif[0] != 'I' && exif[0] != 'M'))
        return;
    little_ = exif[0] == 'I';
    if (Read16(2) != 42)
        return;
    const size_t first = Read32(4);
    // The 4 is the pointer to the next directory, which Next reads unchecked. One entry needs 2 +
    // 12 + 4 = 18 bytes. Where this fails first_ stays empty and Valid is false.
    if (Holds(first, 2) && Holds(first + 2, size_t{Read16(first)} * EntryBytes + 4))
        first_ = first;
}

bool ExifIfd::Holds(size_t at, size_t length) const {
    return at <= bytes_.size() && length <= bytes_.size() - at;
}

uint16_t ExifIfd::Read16(size_t at) const {
    const uint8_t *b = bytes_.data() + at;
    return static_cast<uint16_t>(little_ ? b[0] | b[1] << 8 : b[0] << 8 | b[1]);
}

uint32_t ExifIfd::Read32(size_t at) const {
    // The half that comes first is the low one in little-endian and the high one in big-endian.
    const uint32_t high = Read16(at + (little_ ? 2 : 0)), low = Read16(at + (little_ ? 0 : 2));
    return high << 16 | low;
}

std::optional<size_t> ExifIfd::Next(size_t ifd) const {
    const size_t next = Read32(ifd + 2 + size_t{Read16(ifd)} * EntryBytes);
    // a directory pointing back at itself, or at nothing, ends the chain
    if (next == 0 || next == ifd || !Holds(next, 2) ||
        !Holds(next + 2, size_t{Read16(next)} * EntryBytes + 4))
        return std::nullopt;
    return next;
}

std::optional<size_t> ExifIfd::Entry(size_t ifd, uint16_t tag) const {
    const uint16_t count = Read16(ifd);
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + i * EntryBytes;
        if (Read16(entry) == tag)
            return entry;
    }
    return std::nullopt;
}

std::optional<uint32_t> ExifIfd::Number(size_t entry) const {
    const uint16_t type = Read16(entry + 2);
    if (Read32(entry + 4) != 1)
        return std::nullopt;
    // Read as a LONG, a big-endian SHORT of 6 would come out as 6 << 16.
    if (type == 3) // SHORT, in the value field's first two bytes
        return Read16(entry + 8);
    if (type == 4) // LONG
        return Read32(entry + 8);
    return std::nullopt;
}

void PutExif16(std::vector<uint8_t> &exif, bool little, size_t at, uint16_t value) {
    exif[at + (little ? 0 : 1)] = static_cast<uint8_t>(value);
    exif[at + (little ? 1 : 0)] = static_cast<uint8_t>(value >> 8);
}

void PutExif32(std::vector<uint8_t> &exif, bool little, size_t at, uint32_t value) {
    PutExif16(exif, little, at + (little ? 0 : 2), static_cast<uint16_t>(value));
    PutExif16(exif, little, at + (little ? 2 : 0), static_cast<uint16_t>(value >> 16));
}
