#include "formats/metadata_kinds.h"

namespace {

struct KindName {
    MetadataKind kind;
    const char *name;
};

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
    if (metadata.density && (metadata.density->unit != Density::AspectOnly ||
                             metadata.density->x != metadata.density->y))
        kinds |= HoldsDensity;
    if (!metadata.comments.empty())
        kinds |= HoldsComments;
    return kinds;
}

std::optional<std::string> DroppedMetadataWarning(const ImageFormat &format,
                                                  const ImageMetadata &metadata) {
    const unsigned dropped = MetadataKindsOf(metadata) & ~format.holds;
    if (!dropped)
        return std::nullopt;
    std::string names;
    for (const KindName &kind : KindNames)
        if (dropped & kind.kind)
            names += (names.empty() ? "" : ", ") + std::string(kind.name);
    return std::string(format.name) + " cannot hold " + names + "; dropped";
}
