/*
 * Translates between a JPEG's raw marker records and the parsed metadata fields. On reading,
 * ParseJpegRecords empties the metadata, fills its fields from the records and then puts the
 * records back, apart from ICC segments it drops. On writing there are two paths: JpegOwnRecords
 * copies the records and renews only the EXIF, while JpegRecordsOf ignores the records and builds
 * markers from the fields. RecordJpegProfile joins the two, running JpegRecordsOf on the profile
 * alone and putting the result among the existing records.
 */
#include "formats/jpeg/jpeg_metadata.h"

#include "formats/jpeg/jpeg_format.h"

#include "formats/exif/exif_orientation.h"
#include "formats/jpeg/jpeg_markers.h"
#include "formats/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

constexpr int App1 = 0xE1, App2 = 0xE2, App13 = 0xED, Comment = 0xFE;

// Compared and skipped by sizeof, which counts the NUL that ends the literal, so the NUL is part
// of the match.
const char XmpPrefix[] = "http://ns.adobe.com/xap/1.0/"; // then a NUL
const char IccPrefix[] = "ICC_PROFILE";                  // then a NUL, sequence, count
// 12 bytes with the NUL, plus the sequence and count bytes: 14.
constexpr size_t IccHeader = sizeof IccPrefix + 2;

bool StartsWith(const std::vector<uint8_t> &data, const void *prefix, size_t length) {
    return data.size() >= length && std::memcmp(data.data(), prefix, length) == 0;
}

// The size must exceed the header, so the sequence and count bytes can be read unchecked; a
// segment with no profile bytes after them counts as an ordinary record.
bool IsIcc(const MetadataRecord &record) {
    return record.type == App2 && StartsWith(record.data, IccPrefix, sizeof IccPrefix) &&
           record.data.size() > IccHeader;
}

// The ICC profile of the APP2 segments, numbered 1 to count, each once.
std::vector<uint8_t> IccProfileOf(const std::vector<MetadataRecord> &records) {
    std::map<int, const MetadataRecord *> segments;
    int count = 0;
    for (const MetadataRecord &record : records)
        if (IsIcc(record)) {
            const int sequence = record.data[sizeof IccPrefix],
                      of = record.data[sizeof IccPrefix + 1];
            // While count is 0 there is no earlier total to disagree with. A failed emplace means
            // a sequence number came twice.
            if (sequence == 0 || (count && of != count) ||
                !segments.emplace(sequence, &record).second)
                return {};
            count = of;
        }
    // The keys are distinct and at least 1, so a matching size and largest key leave no gaps: with
    // a count of 3, segments 1, 2, 4 match in size but fail on the largest.
    if (count == 0 || segments.size() != static_cast<size_t>(count) ||
        segments.rbegin()->first != count)
        return {};
    // The map iterates by sequence number, so segments may stand in the file in any order.
    std::vector<uint8_t> profile;
    for (const auto &[sequence, record] : segments)
        profile.insert(profile.end(), record->data.begin() + IccHeader, record->data.end());
    return profile;
}

bool IsExif(const MetadataRecord &record) {
    return record.type == App1 && StartsWith(record.data, ExifPrefix, sizeof ExifPrefix);
}

MetadataRecord Marker(int code, const void *prefix, size_t prefixLength,
                      const std::vector<uint8_t> &payload) {
    MetadataRecord record{static_cast<uint32_t>(code), {}, false};
    const auto *bytes = static_cast<const uint8_t *>(prefix);
    record.data.assign(bytes, bytes + prefixLength);
    record.data.insert(record.data.end(), payload.begin(), payload.end());
    return record;
}

} // namespace

void ParseJpegRecords(ImageMetadata *metadata, bool greyPixels) {
    // Records and density are taken out first because the reset below would wipe them.
    std::vector<MetadataRecord> records = std::move(metadata->records);
    const std::optional<Density> density = metadata->density;
    *metadata = ImageMetadata{};
    metadata->origin = &JpegFormat;
    metadata->density = density;
    std::vector<uint8_t> profile = IccProfileOf(records);
    // Must be asked before the profile is moved away below.
    const bool profileFits = IsRgbProfile(profile);
    if (!profile.empty())
        PlaceProfile(metadata, std::move(profile), greyPixels);
    for (MetadataRecord &record : records) {
        if (IsIcc(record) && !profileFits)
            continue;
        // Only the first EXIF with content fills the fields; a later one stays as a record.
        if (IsExif(record) && metadata->exif.empty()) {
            metadata->exif.assign(record.data.begin() + sizeof ExifPrefix, record.data.end());
            metadata->orientation = ExifOrientation(metadata->exif);
        } else if (record.type == App1 && StartsWith(record.data, XmpPrefix, sizeof XmpPrefix) &&
                   metadata->xmp.empty())
            metadata->xmp.assign(record.data.begin() + sizeof XmpPrefix, record.data.end());
        else if (record.type == Comment)
            metadata->comments.push_back(GuessedToUtf8(record.data)); // no declared set
        else if (record.type == App13 && metadata->originOnly.empty())
            metadata->originOnly.push_back("IPTC"); // Photoshop's resources, in APP13
        // Moved last, since the branches above copy from record.data.
        metadata->records.push_back(std::move(record));
    }
}

std::vector<MetadataRecord> JpegOwnRecords(const ImageMetadata &metadata) {
    std::vector<MetadataRecord> markers = metadata.records;
    for (MetadataRecord &marker : markers)
        if (IsExif(marker)) {
            // Replaced in place, so marker order holds; where there is no EXIF marker, none is
            // added.
            marker = Marker(App1, ExifPrefix, sizeof ExifPrefix, ExifToWrite(metadata));
            break; // the first is the one read
        }
    return markers;
}

std::vector<MetadataRecord> JpegRecordsOf(const ImageMetadata &metadata,
                                          std::vector<std::string> *warnings) {
    std::vector<MetadataRecord> markers;
    // The limit covers prefix and payload together: after EXIF's 6-byte prefix, 65527 bytes still
    // fit.
    auto fits = [&](const char *what, size_t prefix, size_t size) {
        if (prefix + size <= MaxMarkerData)
            return true;
        warnings->push_back(std::string(what) + " of " + std::to_string(size) +
                            " bytes does not fit a JPEG marker; left out");
        return false;
    };
    // EXIF readers look for their APP1 first
    const std::vector<uint8_t> exif = ExifToWrite(metadata);
    if (!exif.empty() && fits("EXIF", sizeof ExifPrefix, exif.size()))
        markers.push_back(Marker(App1, ExifPrefix, sizeof ExifPrefix, exif));
    if (!metadata.xmp.empty() && fits("XMP", sizeof XmpPrefix, metadata.xmp.size()))
        markers.push_back(Marker(App1, XmpPrefix, sizeof XmpPrefix, metadata.xmp));
    const size_t perSegment = MaxMarkerData - IccHeader;
    // Rounds up: with 65519 bytes per segment, a profile of 65520 takes two, and an empty one
    // takes none.
    const size_t segments = (metadata.iccProfile.size() + perSegment - 1) / perSegment;
    // Sequence and count are one byte each. A longer profile is left out whole, as a partial one
    // could not be joined again.
    if (segments > 255)
        warnings->push_back("the ICC profile of " + std::to_string(metadata.iccProfile.size()) +
                            " bytes does not fit 255 JPEG markers; left out");
    else
        for (size_t i = 0; i < segments; ++i) {
            const auto from = metadata.iccProfile.begin() + static_cast<ptrdiff_t>(i * perSegment);
            // The last segment takes what remains, where a full step could run past the end.
            const auto to = i + 1 == segments ? metadata.iccProfile.end()
                                              : from + static_cast<ptrdiff_t>(perSegment);
            uint8_t header[IccHeader];
            std::memcpy(header, IccPrefix, sizeof IccPrefix);
            header[sizeof IccPrefix] = static_cast<uint8_t>(i + 1);
            header[sizeof IccPrefix + 1] = static_cast<uint8_t>(segments);
            markers.push_back(Marker(App2, header, sizeof header, std::vector<uint8_t>(from, to)));
        }
    for (const std::vector<uint8_t> &comment : metadata.comments)
        if (fits("a comment", 0, comment.size()))
            markers.push_back(Marker(Comment, "", 0, comment));
    return markers;
}

// An empty iccProfile just removes the old segments.
void RecordJpegProfile(ImageMetadata *metadata) {
    std::vector<MetadataRecord> &records = metadata->records;
    records.erase(std::remove_if(records.begin(), records.end(), IsIcc), records.end());
    ImageMetadata profileOnly;
    profileOnly.iccProfile = metadata->iccProfile;
    std::vector<std::string> unfitting; // none: the profiles written here are small
    const std::vector<MetadataRecord> segments = JpegRecordsOf(profileOnly, &unfitting);
    // after the APP1s, which EXIF readers look for first
    const auto after =
        std::find_if(records.begin(), records.end(),
                     [](const MetadataRecord &record) { return record.type != App1; });
    // Where every record is an APP1 this appends; otherwise APP1, APP1, APP13 becomes APP1, APP1,
    // APP2, APP13. The position is found after the erase, which would have invalidated it.
    records.insert(after, segments.begin(), segments.end());
}
