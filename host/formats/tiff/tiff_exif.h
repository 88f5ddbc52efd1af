// EXIF in a TIFF file, where it is native: IFD0's text tags (make, model,
// date, artist, copyright, description) in the image's own directory, and
// the EXIF and GPS directories beside it, pointed at by their tags. libtiff
// keeps only typed fields of those, so they are read and written here as
// they lie in the file, each value's bytes kept.
#pragma once

#include "formats/metadata_allowance.h"
#include "formats/tiff/tiff_file.h"

#include <cstdint>
#include <string>
#include <vector>

// An EXIF block of what the current directory holds of EXIF; empty when it
// holds nothing but orientation, which travels on its own. What cannot be
// read is named in *leftOut.
std::vector<uint8_t> ReadTiffExif(TiffFile &file, MetadataAllowance *allowance,
                                  std::vector<std::string> *leftOut);

// exif's fields set on the directory being written, the EXIF and GPS
// directories appended to the file now, before the image's data. What
// TIFF has no home for is said in *warnings, unless it is null. False when
// writing fails.
bool WriteTiffExif(TiffFile &file, const std::vector<uint8_t> &exif,
                   std::vector<std::string> *warnings);
