/*
 * Moves EXIF between a TIFF's own directories and the EXIF block the host carries. Reading takes
 * IFD0's text tags through libtiff, follows the EXIF and GPS pointers with its own reads of the
 * same stream, and joins the results in one block. Writing splits such a block again: text goes
 * through libtiff, the two directories are appended to the file and their offsets set as tags, and
 * what has no place is gathered by name into one warning.
 */
#include "formats/tiff/tiff_exif.h"

#include "formats/exif/exif_directory.h"
#include "formats/exif/exif_thumbnail.h"
#include "values/uncounted_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

namespace {

// IFD0's tags of what the picture is, which TIFF's directory holds as EXIF does.
constexpr uint16_t TextTags[] = {
    TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,   TIFFTAG_MODEL,        TIFFTAG_SOFTWARE,
    TIFFTAG_DATETIME,         TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT,
};

// IFD0's tags of how the JPEG stored the picture, which the TIFF written
// says of itself; the orientation is carried on its own.
constexpr uint16_t StorageTags[] = {
    TIFFTAG_IMAGEWIDTH,       TIFFTAG_IMAGELENGTH,         TIFFTAG_BITSPERSAMPLE,
    TIFFTAG_COMPRESSION,      TIFFTAG_PHOTOMETRIC,         TIFFTAG_STRIPOFFSETS,
    TIFFTAG_ORIENTATION,      TIFFTAG_SAMPLESPERPIXEL,     TIFFTAG_ROWSPERSTRIP,
    TIFFTAG_STRIPBYTECOUNTS,  TIFFTAG_XRESOLUTION,         TIFFTAG_YRESOLUTION,
    TIFFTAG_PLANARCONFIG,     TIFFTAG_RESOLUTIONUNIT,      TIFFTAG_JPEGIFOFFSET,
    TIFFTAG_JPEGIFBYTECOUNT,  TIFFTAG_YCBCRCOEFFICIENTS,   TIFFTAG_YCBCRSUBSAMPLING,
    TIFFTAG_YCBCRPOSITIONING, TIFFTAG_REFERENCEBLACKWHITE,
};

struct Pointer {
    uint16_t exifTag;
    ttag_t tiffTag;
};
// Both directions use this table: reading looks up the TIFF tag and files the directory under the
// EXIF one, writing goes the other way. A directory under a tag not listed here is dropped with a
// warning.
constexpr Pointer Pointers[] = {{ExifPointerTag, TIFFTAG_EXIFIFD}, {GpsPointerTag, TIFFTAG_GPSIFD}};

template <size_t N> bool IsOneOf(const uint16_t (&tags)[N], uint16_t tag) {
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

std::string TagName(uint16_t tag) {
    char name[16];
    std::snprintf(name, sizeof name, "0x%04X", tag);
    return name;
}

std::string Joined(const std::vector<std::string> &names) {
    std::string joined;
    for (const std::string &name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// Where the bytes were appended, on an even offset as TIFF's are.
std::optional<uint64_t> Append(FILE *file, const ExifDirectory &directory, bool little) {
    if (fseeko(file, 0, SEEK_END) != 0)
        return std::nullopt;
    off_t at = ftello(file);
    if (at < 0 || ((at & 1) && std::fputc(0, file) == EOF))
        return std::nullopt;
    // An odd end has just been padded with one zero byte: a file of 1001 bytes gets its directory
    // at 1002.
    at += at & 1;
    // Classic TIFF offsets have 32 bits, so a directory further on could not be pointed at.
    if (static_cast<uint64_t>(at) > UINT32_MAX)
        return std::nullopt;
    // The layout is given the final position because offsets inside a TIFF directory count from
    // the start of the file, not of the directory.
    const std::vector<uint8_t> bytes =
        LayOutExifDirectory(directory, static_cast<uint64_t>(at), little);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        return std::nullopt;
    return static_cast<uint64_t>(at);
}

} // namespace

std::vector<uint8_t> ReadTiffExif(TiffFile &file, MetadataAllowance *allowance,
                                  std::vector<std::string> *leftOut) {
    TIFF *tiff = file.tiff;
    ExifDirectory ifd0;
    for (uint16_t tag : TextTags) {
        const char *text = nullptr;
        if (TIFFGetField(tiff, tag, &text) && text)
            ifd0.entries.push_back(ExifTextEntry(tag, text));
    }
    // Seeks on every call, since libtiff moves the same stream's position. A short read counts as
    // failure.
    const ExifBytes read = [stream = file.file](uint64_t offset, size_t length, uint8_t *out) {
        return offset <= INT64_MAX && fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0 &&
               std::fread(out, 1, length, stream) == length;
    };
    for (const Pointer &pointer : Pointers) {
        uint64_t at = 0;
        if (!TIFFGetField(tiff, pointer.tiffTag, &at))
            continue;
        const char *what = pointer.exifTag == ExifPointerTag ? "EXIF" : "GPS";
        // Each directory starts with the full budget; what reading it used up is then charged to
        // the allowance, which may still refuse to keep it.
        uint64_t budget = KeptMetadataBytes;
        std::optional<ExifDirectory> directory =
            TIFFIsBigTIFF(tiff) ? std::nullopt
                                : ReadExifDirectory(read, at, !TIFFIsBigEndian(tiff), &budget);
        if (!directory)
            leftOut->push_back(std::string("the TIFF's ") + what + " directory, unreadable");
        else if (allowance->Keep(std::string(what) + " directory", KeptMetadataBytes - budget))
            ifd0.below.emplace_back(pointer.exifTag, std::move(*directory));
    }
    // Tested before the orientation is added, so that orientation alone makes no block.
    if (ifd0.entries.empty() && ifd0.below.empty())
        return {};
    uint16_t orientation = 0;
    // The value is stored low byte first whatever the file's own order: 6 becomes 06 00.
    if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation))
        ifd0.entries.push_back(
            ExifEntry{TIFFTAG_ORIENTATION,
                      ExifShortType,
                      1,
                      {static_cast<uint8_t>(orientation), static_cast<uint8_t>(orientation >> 8)}});
    return ExifBlockOf(ifd0);
}

bool WriteTiffExif(TiffFile &file, const std::vector<uint8_t> &exif,
                   std::vector<std::string> *warnings) {
    const std::optional<ExifDirectory> ifd0 = ExifIfd0(exif);
    std::vector<std::string> dropped;
    if (!ifd0)
        dropped.push_back("EXIF that is not a TIFF structure");
    std::vector<std::string> tags;
    for (const ExifEntry &entry : ifd0 ? ifd0->entries : std::vector<ExifEntry>{}) {
        // A text tag stored as anything but ASCII falls through to the second test and is named as
        // dropped. Storage tags are passed over without a word, since the new file states its own.
        if (IsOneOf(TextTags, entry.tag) && entry.type == ExifAsciiType)
            TIFFSetField(file.tiff, entry.tag, ExifText(entry).c_str());
        else if (!IsOneOf(StorageTags, entry.tag))
            tags.push_back(TagName(entry.tag));
    }
    const bool little = !TIFFIsBigEndian(file.tiff);
    for (const auto &[tag, directory] :
         ifd0 ? ifd0->below : std::vector<std::pair<uint16_t, ExifDirectory>>{}) {
        const auto pointer =
            std::find_if(std::begin(Pointers), std::end(Pointers),
                         [tag = tag](const Pointer &p) { return p.exifTag == tag; });
        if (pointer == std::end(Pointers)) {
            tags.push_back(TagName(tag));
            continue;
        }
        const std::optional<uint64_t> at = Append(file.file, directory, little);
        if (!at) {
            // The first error stays. EIO stands in when the system gave no reason, because a zero
            // would make Error() fall back on libtiff's message.
            if (file.streamErrno == 0)
                file.streamErrno = errno != 0 ? errno : EIO;
            return false;
        }
        // Only the offset goes through libtiff; the directory's bytes are already in the file by
        // now.
        TIFFSetField(file.tiff, pointer->tiffTag, *at);
    }
    // Two tags read as "EXIF's IFD0 tags 0x9C9B, 0x9C9C", a single one as "tag".
    if (!tags.empty())
        dropped.push_back("EXIF's IFD0 tag" + std::string(tags.size() > 1 ? "s " : " ") +
                          Joined(tags));
    if (HasExifIfd1(exif))
        dropped.push_back("EXIF's thumbnail");
    if (warnings && !dropped.empty())
        warnings->push_back("TIFF cannot hold " + Joined(dropped) + "; dropped");
    return true;
}
