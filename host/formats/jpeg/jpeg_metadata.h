// JPEG markers as metadata: what the kept ones say, and how the fields
// another format gave are written as markers, within a marker's size.
#pragma once

#include "formats/image_metadata.h"

#include <string>

// The markers kept byte for byte between JPEG files: APP1 (EXIF, XMP),
// APP2 (ICC profile), APP13 (IPTC) and comments.
constexpr int KeptJpegMarkers[] = {0xE1, 0xE2, 0xED, 0xFE};

// Fills the parsed fields (but the density, which JFIF's header gives)
// from metadata's JPEG records, and drops an ICC profile that is not an RGB
// one along with its markers (a GRAY one beside greyPixels telling what
// they mean).
void ParseJpegRecords(ImageMetadata *metadata, bool greyPixels);

// A JPEG input's own markers, its EXIF as the image has it now.
std::vector<MetadataRecord> JpegOwnRecords(const ImageMetadata &metadata);

// The markers that carry the parsed fields (from another format) into a
// JPEG file. What does not fit a marker is left out, with a warning.
std::vector<MetadataRecord> JpegRecordsOf(const ImageMetadata &metadata,
                                          std::vector<std::string> *warnings);

// The records of metadata, a JPEG's, with their ICC segments those of its
// iccProfile.
void RecordJpegProfile(ImageMetadata *metadata);
