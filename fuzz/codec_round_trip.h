// What the decoders' targets share: arbitrary bytes decoded as one
// format, every row through the plug-in, and encoded again in that format,
// exactly as rq-sep does with a file.
#pragma once

#include "formats/image_format.h"

#include <cstddef>
#include <cstdint>

void CodecRoundTrip(const uint8_t *data, size_t size, const ImageFormat &format);
