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

// The old thumbnail's bytes: cut off where they end the block, zeroed
// where something follows them, so that no colour is left.
void Erase(std::vector<uint8_t> &exif, const ExifThumbnail &thumbnail) {
    const size_t end = size_t{thumbnail.offset} + thumbnail.length;
    if (end == exif.size())
        exif.resize(thumbnail.offset);
    else
        std::fill(exif.begin() + thumbnail.offset, exif.begin() + static_cast<ptrdiff_t>(end), 0);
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
    if (const std::optional<ExifThumbnail> thumbnail = FindExifThumbnail(exif))
        Erase(exif, *thumbnail);
    const ExifIfd ifd(exif);
    PutExif32(exif, ifd.LittleEndian(), NextPointerOf(ifd, *ifd.First()), 0);
    return exif;
}
