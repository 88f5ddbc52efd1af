// What an image carries besides its pixels that must survive the filter so
// that the result displays and reads like the original.
//
// Between files of one format the records are copied byte for byte: PNG's
// colour, resolution, EXIF and text chunks, JPEG's EXIF, XMP, ICC, IPTC and
// comment markers. Across formats what both can hold is carried through
// the parsed fields: the ICC profile, EXIF, XMP, comments and density.
#pragma once

#include "formats/image_format.h"
#include "values/settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A chunk or marker as its format stores it.
struct MetadataRecord {
    uint32_t type;             // PNG: the chunk type's four bytes; JPEG: the marker code
    std::vector<uint8_t> data; // after the length, without a PNG chunk's CRC
    bool afterImage = false;   // PNG: found after the image data
};

// Pixels per unit, as JFIF and PNG's pHYs give them.
struct Density {
    enum Unit { AspectOnly, PerInch, PerCentimetre, PerMetre } unit;
    uint32_t x, y;
};

// How a JPEG input was quantised and sampled, which a JPEG output keeps
// unless told otherwise.
struct JpegCoding {
    std::array<uint16_t, 64> luma{}, chroma{};    // in natural order
    bool hasChroma = false;                       // false for grey
    std::optional<ChromaSubsampling> subsampling; // unset: one the output cannot take
};

// A PNG text under a keyword of its own (Title, Author, Copyright, ...).
struct KeywordText {
    std::string keyword;
    std::vector<uint8_t> text; // UTF-8
};

struct ImageMetadata {
    const ImageFormat *origin = nullptr; // whose records these are
    std::vector<MetadataRecord> records;

    std::vector<uint8_t> iccProfile; // an RGB profile only: the output is always colour
    // a grey input's GRAY profile, which is not carried, the output being
    // colour, but says what the grey values mean
    std::vector<uint8_t> greyProfile;
    std::vector<uint8_t> exif;                  // TIFF-structured, without JPEG's "Exif\0\0"
    std::vector<uint8_t> xmp;                   // the XMP packet
    std::vector<std::vector<uint8_t>> comments; // UTF-8
    // texts other than comments and XMP, which another format carries where
    // its EXIF or XMP has a home for them (formats/carried_texts.h)
    std::vector<KeywordText> texts;
    // What only an output of origin's format keeps, its records copied byte
    // for byte, named for the warning when another is written: "IPTC".
    std::vector<std::string> originOnly;
    std::optional<Density> density;
    std::optional<JpegCoding> jpegCoding; // from a JPEG input only
    // 1 to 8 as EXIF's and TIFF's Orientation tag count, from whichever the
    // input had; the pixels are as the file stored them
    std::optional<uint16_t> orientation;
    // what the decoder left out, malformed or beyond it, named for a warning
    // What the decoder had to leave out ("the chunks past the first 1000
    // (tEXt: no space in chunk cache)"), for the run to warn of.
    std::vector<std::string> leftOut;
};

// The bytes the records and parsed fields hold, as a copy of them costs.
uint64_t MetadataBytes(const ImageMetadata &metadata);

// The EXIF to write: the image's, with the orientation the image has now.
std::vector<uint8_t> ExifToWrite(const ImageMetadata &metadata);

// A density's value per metre, as PNG and BMP count; an aspect ratio's as it is.
uint32_t PerMetre(const Density &density, uint32_t value);

// Puts a profile read from a file where it fits the pixels: an RGB one in
// iccProfile, which the colour output holds (grey pixels become colour
// too), a GRAY one in greyProfile beside grey pixels. Any other, a GRAY one
// beside colour pixels among them, describes other pixels than these: it
// is ignored, never applied, and named in leftOut.
void PlaceProfile(ImageMetadata *metadata, std::vector<uint8_t> profile, bool greyPixels);

// Whether an ICC profile describes colour (RGB) data, which is what every
// output holds: a grey input's GRAY profile does not fit its output.
bool IsRgbProfile(const std::vector<uint8_t> &profile);
bool IsGreyProfile(const std::vector<uint8_t> &profile);
