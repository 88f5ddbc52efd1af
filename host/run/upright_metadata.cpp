/*
 * Finds the orientation inside raw EXIF bytes and rewrites it in place. Both public functions go
 * through FindOrientation, which walks the first directory of the TIFF structure and yields the
 * value's offset and byte order, or nothing. Without a field, reading gives 1 and marking changes
 * nothing.
 */
#include "run/upright_metadata.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t OrientationTag = 0x0112, ShortType = 3;

// Where IFD0's Orientation value sits in a TIFF structure, and its byte order.
struct OrientationField {
    size_t offset;
    bool bigEndian;
};

// Bytes 01 12 read big-endian, or 12 01 little-endian, both give 0x0112.
uint32_t Read(const uint8_t *at, size_t bytes, bool bigEndian) {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value |= uint32_t{at[bigEndian ? i : bytes - 1 - i]} << (8 * (bytes - 1 - i));
    return value;
}

std::optional<OrientationField> FindOrientation(const std::vector<uint8_t> &tiff) {
    if (tiff.size() < 8 ||
        (std::memcmp(tiff.data(), "II*\0", 4) != 0 && std::memcmp(tiff.data(), "MM\0*", 4) != 0))
        return std::nullopt;
    const bool bigEndian = tiff[0] == 'M';
    // Held in 64 bits so that adding to a large 32-bit offset cannot wrap past the size check.
    const uint64_t ifd = Read(&tiff[4], 4, bigEndian);
    if (ifd + 2 > tiff.size())
        return std::nullopt;
    const uint32_t entries = Read(&tiff[ifd], 2, bigEndian);
    // The end is capped at the data's size, so a directory cut short is searched as far as its
    // whole 12-byte entries go. A single SHORT sits in the first two bytes of the entry's value
    // field, at entry + 8.
    for (uint64_t entry = ifd + 2,
                  end = std::min<uint64_t>(ifd + 2 + 12 * uint64_t{entries}, tiff.size());
         entry + 12 <= end; entry += 12)
        if (Read(&tiff[entry], 2, bigEndian) == OrientationTag &&
            Read(&tiff[entry + 2], 2, bigEndian) == ShortType &&
            Read(&tiff[entry + 4], 4, bigEndian) == 1)
            return OrientationField{entry + 8, bigEndian};
    return std::nullopt;
}

} // namespace

uint16_t StoredOrientation(const ImageMetadata &metadata) {
    const std::optional<OrientationField> field = FindOrientation(metadata.exif);
    if (!field)
        return 1;
    const uint32_t value = Read(&metadata.exif[field->offset], 2, field->bigEndian);
    // A value outside 1 to 8 counts as upright.
    return value >= 1 && value <= 8 ? static_cast<uint16_t>(value) : 1;
}

void MarkUpright(ImageMetadata *metadata) {
    std::vector<uint8_t> &exif = metadata->exif;
    const std::optional<OrientationField> field = FindOrientation(exif);
    if (!field)
        return;
    auto writeTopLeft = [&](uint8_t *value) {
        value[0] = field->bigEndian ? 0 : 1;
        value[1] = field->bigEndian ? 1 : 0;
    };
    // a file's own record holds the same EXIF, after whatever prefix its
    // format puts before it
    for (MetadataRecord &record : metadata->records)
        if (record.data.size() >= exif.size() &&
            std::equal(exif.begin(), exif.end(), record.data.end() - exif.size()))
            writeTopLeft(&record.data[record.data.size() - exif.size() + field->offset]);
    // Changed last, because the records are matched against the EXIF bytes as they were.
    writeTopLeft(&exif[field->offset]);
}
