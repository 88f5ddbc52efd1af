// What the decoders' targets share: arbitrary bytes decoded as one
// format, every row through the plug-in, and encoded again in that format,
// exactly as rq-sep does with a file. Each input goes through twice: from a
// stream that cannot seek, as a pipe gives it, on one thread; and from a
// regular file, which decoders read where the rows lie, with the codecs on
// threads of their own. Where both succeed with the same metadata, the two
// outputs must be the same bytes. The toning's strength is the input's own.
#pragma once

#include "formats/image_format.h"

#include <cstddef>
#include <cstdint>

void CodecRoundTrip(const uint8_t *data, size_t size, const ImageFormat &format);
