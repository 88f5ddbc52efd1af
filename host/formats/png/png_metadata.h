// PNG chunks as metadata: which are kept, what they say, and how the
// fields another format gave are written as chunks.
#pragma once

#include "formats/image_metadata.h"

#include <string>

// The chunk types kept byte for byte between PNG files, in the form
// png_set_keep_unknown_chunks takes: five bytes each, NUL-terminated.
extern const unsigned char KeptPngChunks[];
extern const int KeptPngChunkCount;
bool IsKeptPngChunk(const unsigned char *type);

uint32_t PngChunkType(const char *name);

// Fills the parsed fields from metadata's PNG records, and drops an ICC
// profile that is not an RGB one along with its chunk (a GRAY one beside
// greyPixels telling what they mean).
void ParsePngRecords(ImageMetadata *metadata, bool greyPixels);

// A PNG input's own chunks, its EXIF as the image has it now.
std::vector<MetadataRecord> PngOwnRecords(const ImageMetadata &metadata);

// The chunks that carry the parsed fields (from another format) into PNG.
std::vector<MetadataRecord> PngRecordsOf(const ImageMetadata &metadata);

// The records of metadata, a PNG's, with its colour chunks (gAMA, cHRM,
// sRGB, cICP, iCCP) replaced by an iCCP of its iccProfile.
void RecordPngProfile(ImageMetadata *metadata);
