// JPEG to JPEG keeps how the input was coded, so that toning neither grows
// the file nor changes its chroma: its quality, estimated from its
// quantisation tables, and its chroma subsampling.
#pragma once

#include "formats/image_metadata.h"

#include <cstdio>

#include <jpeglib.h>

// What of the quantisation and sampling of info, its header read, a JPEG
// output can keep.
std::optional<JpegCoding> CodingOf(const jpeg_decompress_struct &info);

// Sets the tables and sampling of info, its defaults set: settings' quality
// and subsampling where given, otherwise kept's, otherwise 90 and 4:2:0.
// A quality is kept as the nearest of libjpeg's scaled standard tables, or
// as kept's tables themselves where they are no scaled standard ones. The
// entropy coding is settings' alone: a progressive input is written
// sequential unless they ask for progressive scans.
void SetJpegCoding(jpeg_compress_struct *info, const std::optional<JpegCoding> &kept,
                   const EncodeSettings &settings);
