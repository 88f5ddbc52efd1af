/*
 * Helpers for the metadata that travels beside the pixels: what it costs to hold, its density in
 * other units, the EXIF to write and the place of an ICC profile. PlaceProfile sorts a profile by
 * the colour space in its header and, where it fits neither field, leaves a note in leftOut
 * instead.
 */
#include "formats/image_metadata.h"

#include "formats/exif/exif_orientation.h"

#include <cstring>

uint64_t MetadataBytes(const ImageMetadata &metadata) {
    uint64_t bytes = metadata.iccProfile.size() + metadata.greyProfile.size() +
                     metadata.exif.size() + metadata.xmp.size();
    for (const MetadataRecord &record : metadata.records)
        bytes += record.data.size();
    for (const std::vector<uint8_t> &comment : metadata.comments)
        bytes += comment.size();
    for (const KeywordText &text : metadata.texts)
        bytes += text.keyword.size() + text.text.size();
    return bytes;
}

uint32_t PerMetre(const Density &density, uint32_t value) {
    switch (density.unit) {
    case Density::PerInch:
        // An inch is 0.0254 m, so this is value * 10000 / 254, with 127 added to round to nearest:
        // 72 per inch gives 720127 / 254 = 2835. The product needs 64 bits from 429497 up.
        return static_cast<uint32_t>((uint64_t{value} * 10000 + 127) / 254);
    case Density::PerCentimetre:
        return value * 100;
    default:
        return value;
    }
}

// The profile header's data colour space, at bytes 16 to 19.
bool IsRgbProfile(const std::vector<uint8_t> &profile) {
    // The size test keeps the comparison of bytes 16 to 19 inside a short or empty profile.
    return profile.size() >= 20 && std::memcmp(profile.data() + 16, "RGB ", 4) == 0;
}

std::vector<uint8_t> ExifToWrite(const ImageMetadata &metadata) {
    // upright is what a reader assumes: no EXIF is made up to say so
    if (!metadata.orientation || (metadata.exif.empty() && *metadata.orientation == 1))
        return metadata.exif;
    // Also reached for an upright image that has EXIF, so that what is written agrees with the
    // orientation the image has now.
    return ExifWithOrientation(metadata.exif, *metadata.orientation);
}

bool IsGreyProfile(const std::vector<uint8_t> &profile) {
    return profile.size() >= 20 && std::memcmp(profile.data() + 16, "GRAY", 4) == 0;
}

void PlaceProfile(ImageMetadata *metadata, std::vector<uint8_t> profile, bool greyPixels) {
    if (IsRgbProfile(profile)) {
        metadata->iccProfile = std::move(profile);
        return;
    }
    if (greyPixels && IsGreyProfile(profile)) {
        metadata->greyProfile = std::move(profile);
        return;
    }
    std::string space =
        profile.size() >= 20 ? std::string(profile.begin() + 16, profile.begin() + 20) : "no";
    // Colour space names are padded to four bytes, so "Lab " becomes "Lab". If all four are
    // spaces, find_last_not_of gives npos, npos + 1 wraps to 0 and the whole name is erased.
    space.erase(space.find_last_not_of(' ') + 1);
    metadata->leftOut.push_back("an ICC profile of " + space + " data, which does not fit the " +
                                (greyPixels ? "grey" : "colour") + " pixels; ignored");
}
