// The orientation an input's pixels are stored in, and the metadata of the
// same image turned upright.
#pragma once

#include "formats/image_metadata.h"

#include <cstdint>

// 1 to 8 as EXIF and TIFF count: 1 when the image is stored upright or says nothing.
uint16_t StoredOrientation(const ImageMetadata &metadata);

// metadata with the orientation as 1 (top-left), which the encoders write
// wherever they hold it, into the EXIF and a TIFF's tag alike.
void MarkUpright(ImageMetadata *metadata);
