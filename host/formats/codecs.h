// Every format's decoder and encoder, by format.
#pragma once

#include "formats/image_format.h"
#include "formats/image_sink.h"
#include "formats/image_source.h"

#include <memory>

std::unique_ptr<ImageSource> OpenSourceOf(ImageFormat format, FILE *file, uint64_t pixelCap,
                                          Failure *failure);

std::unique_ptr<ImageSink> OpenSinkOf(ImageFormat format, FILE *file, const ImageShape &shape,
                                      const ImageMetadata &metadata, const EncodeSettings &settings,
                                      std::vector<std::string> *warnings, Failure *failure);

// What the format's encoder must hold at once beyond a few rows: the whole
// image for an encoder that takes only whole images, otherwise 0.
uint64_t SinkWholeImageBytes(ImageFormat format, const ImageShape &shape);
