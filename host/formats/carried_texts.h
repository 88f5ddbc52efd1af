// A PNG's texts under keywords of their own, written into another format
// where it has a home for them: IFD0's Copyright, Artist, ImageDescription
// and Software in a new EXIF block (an EXIF of the image's own is carried
// as it is, not rewritten), or else dc:title, dc:creator, dc:description,
// dc:rights and xmp:CreatorTool in a new XMP packet (the same holds). What
// finds no home is named for the warning. Between files of one format the
// texts go as their records do.
#pragma once

#include "formats/image_format.h"
#include "formats/image_metadata.h"

#include <string>
#include <vector>

// metadata for an output of format, its texts where they go and gone from texts.
ImageMetadata WithTextsCarried(const ImageFormat &format, ImageMetadata metadata);
// The keywords of metadata's texts that an output of format has no home for.
std::vector<std::string> HomelessTexts(const ImageFormat &format, const ImageMetadata &metadata);
