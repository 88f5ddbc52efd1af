// The JPEG decoder and encoder, as the format's descriptor opens them.
#pragma once

#include "formats/image_format.h"

std::unique_ptr<ImageSource> OpenJpegSource(FILE *file, const DecodeLimits &limits,
                                            Failure *failure);
std::unique_ptr<ImageSink> OpenJpegSink(FILE *file, const ImageShape &shape,
                                        const ImageMetadata &metadata,
                                        const EncodeSettings &settings, WorkerPool &pool,
                                        std::vector<std::string> *warnings, Failure *failure);
