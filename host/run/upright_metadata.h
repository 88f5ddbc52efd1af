// The orientation an input's pixels are stored in, and the metadata of the
// same image turned upright. Read from EXIF's IFD0 here, by the run alone,
// until the formats carry the orientation as a field of their own.
#pragma once

#include "formats/image_metadata.h"

#include <cstdint>

// 1 to 8 as EXIF counts: 1 when the image is stored upright or says nothing.
uint16_t StoredOrientation(const ImageMetadata &metadata);

// metadata with the orientation written as 1 (top-left) wherever it is
// held, the record that carries the EXIF included.
void MarkUpright(ImageMetadata *metadata);
