#include "formats/exif/exif_thumbnail.h"

#include "formats/exif/exif_ifd.h"

#include <algorithm>

namespace {

constexpr uint16_t ThumbnailOffsetTag = 0x0201, ThumbnailLengthTag = 0x0202;
constexpr uint16_t LongType = 4;

// Where IFD0's pointer to the next directory lies.
size_t NextPointerOf(const ExifIfd &ifd, size_t directory) {
    return directory + 2 + size_t{ifd.Read16(directory)} * 12;
}

// The bytes of the directory at ifd, its next pointer included.
size_t DirectoryEnd(const ExifIfd &ifd, size_t directory) {
    return NextPointerOf(ifd, directory) + 4;
}

bool Overlaps(size_t from, size_t to, size_t otherFrom, size_t otherTo) {
    return from < otherTo && otherFrom < to;
}

// The old thumbnail's bytes zeroed, so that no colour is left, and cut off
// where they end the block (past the directories: FindExifThumbnail saw to it).
void Erase(std::vector<uint8_t> &exif, const ExifThumbnail &thumbnail) {
    const size_t end = size_t{thumbnail.offset} + thumbnail.length;
    std::fill(exif.begin() + thumbnail.offset, exif.begin() + static_cast<ptrdiff_t>(end), 0);
    if (end == exif.size())
        exif.resize(thumbnail.offset);
}

} // namespace

bool HasExifIfd1(const std::vector<uint8_t> &exif) {
    const ExifIfd ifd(exif);
    return ifd.Valid() && ifd.Next(*ifd.First()).has_value();
}

std::optional<ExifThumbnail> FindExifThumbnail(const std::vector<uint8_t> &exif) {
    const ExifIfd ifd(exif);
    if (!ifd.Valid())
        return std::nullopt;
    const std::optional<size_t> ifd1 = ifd.Next(*ifd.First());
    if (!ifd1)
        return std::nullopt;
    const std::optional<size_t> offsetEntry = ifd.Entry(*ifd1, ThumbnailOffsetTag),
                                lengthEntry = ifd.Entry(*ifd1, ThumbnailLengthTag);
    if (!offsetEntry || !lengthEntry || ifd.Read16(*offsetEntry + 2) != LongType ||
        ifd.Read16(*lengthEntry + 2) != LongType)
        return std::nullopt;
    const std::optional<uint32_t> offset = ifd.Number(*offsetEntry),
                                  length = ifd.Number(*lengthEntry);
    if (!offset || !length || *length == 0 || *offset > exif.size() ||
        *length > exif.size() - *offset)
        return std::nullopt;
    // a thumbnail said to lie over the header or the directories is none
    const size_t from = *offset, to = from + *length, ifd0 = *ifd.First();
    if (Overlaps(from, to, 0, 8) || Overlaps(from, to, ifd0, DirectoryEnd(ifd, ifd0)) ||
        Overlaps(from, to, *ifd1, DirectoryEnd(ifd, *ifd1)))
        return std::nullopt;
    return ExifThumbnail{*offsetEntry, *lengthEntry, *offset, *length};
}

std::vector<uint8_t> WithExifThumbnail(std::vector<uint8_t> exif, const ExifThumbnail &thumbnail,
                                       const std::vector<uint8_t> &jpeg) {
    const bool little = ExifIfd(exif).LittleEndian();
    Erase(exif, thumbnail);
    exif.resize((exif.size() + 1) / 2 * 2, 0); // TIFF's offsets fall on even bytes
    const uint32_t at = static_cast<uint32_t>(exif.size());
    exif.insert(exif.end(), jpeg.begin(), jpeg.end());
    PutExif32(exif, little, thumbnail.offsetEntry + 8, at);
    PutExif32(exif, little, thumbnail.lengthEntry + 8, static_cast<uint32_t>(jpeg.size()));
    return exif;
}

std::vector<uint8_t> WithoutExifIfd1(std::vector<uint8_t> exif) {
    if (!HasExifIfd1(exif))
        return exif;
    const std::optional<ExifThumbnail> thumbnail = FindExifThumbnail(exif);
    const ExifIfd ifd(exif);
    const size_t pointer = NextPointerOf(ifd, *ifd.First());
    const bool little = ifd.LittleEndian();
    if (thumbnail)
        Erase(exif, *thumbnail);
    PutExif32(exif, little, pointer, 0);
    return exif;
}
