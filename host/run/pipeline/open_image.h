#pragma once

#include "files/open_file.h"
#include "formats/image_format.h"
#include "formats/image_source.h"

#include <cstdint>
#include <memory>

// Reads the header of the image in file, its format told from its first
// bytes and said in *format. file stays the caller's, though it may be
// replaced by a stream of the same bytes. On failure returns null and sets
// *failure.
std::unique_ptr<ImageSource> OpenImage(OpenFile &file, const DecodeLimits &limits,
                                       const ImageFormat **format, Failure *failure);

// Fails when format must seek, for a stream that is written in order.
std::optional<Failure> CheckInOrder(const ImageFormat &format, HostError error);
// Fails when format must seek and stream cannot, as a pipe cannot.
std::optional<Failure> CheckSeekable(const ImageFormat &format, FILE *stream, HostError error);
