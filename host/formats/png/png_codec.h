// The PNG decoder and encoder, as the format's descriptor opens them.
#pragma once

#include "formats/image_format.h"

std::unique_ptr<ImageSource> OpenPngSource(FILE *file, const DecodeLimits &limits,
                                           Failure *failure);
// libpng alone, as the decoder was before its fast path: what that path is
// checked and measured against.
std::unique_ptr<ImageSource> OpenLibpngSource(FILE *file, const DecodeLimits &limits,
                                              Failure *failure);
std::unique_ptr<ImageSink> OpenPngSink(FILE *file, const ImageShape &shape,
                                       const ImageMetadata &metadata,
                                       const EncodeSettings &settings, WorkerPool &pool,
                                       std::vector<std::string> *warnings, Failure *failure);
