/*
 * Finds which metadata an image carries that a target format cannot hold, and words it as one
 * warning. The image's metadata is reduced to a set of bits, those the format holds are masked
 * off, and the rest are named, followed by what belongs to the original format alone and the texts
 * without a place.
 */
#include "formats/metadata_kinds.h"

#include "formats/carried_texts.h"

namespace {

struct KindName {
    MetadataKind kind;
    const char *name;
};

// The warning names the kinds in this order.
constexpr KindName KindNames[] = {
    {HoldsIcc, "the ICC profile"},     {HoldsExif, "EXIF"},       {HoldsXmp, "XMP"},
    {HoldsOrientation, "orientation"}, {HoldsDensity, "density"}, {HoldsComments, "comments"},
};

} // namespace

unsigned MetadataKindsOf(const ImageMetadata &metadata) {
    unsigned kinds = 0;
    if (!metadata.iccProfile.empty())
        kinds |= HoldsIcc;
    if (!metadata.exif.empty())
        kinds |= HoldsExif;
    if (!metadata.xmp.empty())
        kinds |= HoldsXmp;
    // upright, or a square aspect, is what a reader assumes without it
    if (metadata.orientation && *metadata.orientation != 1)
        kinds |= HoldsOrientation;
    // An aspect of 1:1 is left out; 2:1 counts, and so does 72 by 72 per inch.
    if (metadata.density && (metadata.density->unit != Density::AspectOnly ||
                             metadata.density->x != metadata.density->y))
        kinds |= HoldsDensity;
    if (!metadata.comments.empty())
        kinds |= HoldsComments;
    return kinds;
}

std::optional<std::string> DroppedMetadataWarning(const ImageFormat &format,
                                                  const ImageMetadata &metadata) {
    // EXIF and XMP against a format holding only EXIF leave the XMP bit.
    const unsigned dropped = MetadataKindsOf(metadata) & ~format.holds;
    std::string names;
    const auto name = [&names](const std::string &what) {
        names += (names.empty() ? "" : ", ") + what;
    };
    for (const KindName &kind : KindNames)
        if (dropped & kind.kind)
            name(kind.name);
    // Formats are compared by address, so writing back to the same one names none of these.
    if (metadata.origin != &format)
        for (const std::string &what : metadata.originOnly)
            name(what);
    const std::vector<std::string> homeless = HomelessTexts(format, metadata);
    std::string keywords;
    for (const std::string &keyword : homeless)
        keywords += (keywords.empty() ? "" : ", ") + keyword;
    if (!homeless.empty())
        name((homeless.size() == 1 ? "the PNG text " : "the PNG texts ") + keywords);
    if (names.empty())
        return std::nullopt;
    return std::string(format.name) + " cannot hold " + names + "; dropped";
}
