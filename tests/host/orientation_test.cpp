// The orientation a photo is shown in, carried between EXIF's tag and
// TIFF's own through every pair of formats that hold one, and a warning
// where the output cannot.
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <optional>

namespace {

constexpr uint16_t Rotated = 6; // shown turned a quarter clockwise

// Big-endian EXIF: Orientation, then Make ("Cam"), which must survive.
std::vector<uint8_t> ExifOriented(uint16_t orientation) {
    // Make stands first, as IFD entries go in ascending order of tag: 0x010F, then 0x0112. "Cam"
    // and its zero are four bytes and fit in the entry itself, so no offset is needed. The whole
    // is 8 bytes of header, 2 of count, two entries of 12 and 4 for no next IFD: 38 bytes.
    return {'M', 'M', 0,    42,   0,   0, 0,    8,
            0,   2,   0x01, 0x0F, 0,   2, 0,    0,
            0,   4,   'C',  'a',  'm', 0, 0x01, 0x12,
            0,   3,   0,    0,    0,   1, 0,    static_cast<uint8_t>(orientation),
            0,   0,   0,    0,    0,   0};
}

// IFD0's Orientation, read here apart from the host's own walker.
std::optional<uint16_t> OrientationOfExif(const std::vector<uint8_t> &exif) {
    // Anything shorter has no room for the header's byte order, mark and IFD offset.
    if (exif.size() < 8)
        return std::nullopt;
    const bool little = exif[0] == 'I';
    // Reads a number of the given size in the file's byte order, b counting from the lowest byte.
    // Big-endian 0, 6 takes the 6 first, then the 0 shifted by 8, and gives 6. An offset past the
    // end makes at() throw instead of reading outside the data.
    auto at = [&](size_t i, int bytes) {
        uint32_t value = 0;
        for (int b = 0; b < bytes; ++b)
            value |= uint32_t{exif.at(i + static_cast<size_t>(little ? b : bytes - 1 - b))}
                     << (8 * b);
        return value;
    };
    const size_t ifd = at(4, 4);
    for (size_t e = 0; e < at(ifd, 2); ++e) {
        // Entries follow the two-byte count, 12 bytes each. In ExifOriented's data the IFD is at
        // 8, so the Orientation entry is at 8 + 2 + 12 = 22 and its value at 30.
        const size_t entry = ifd + 2 + 12 * e;
        if (at(entry, 2) == 0x0112)
            return static_cast<uint16_t>(at(entry + 8, 2));
    }
    return std::nullopt;
}

// Returns the EXIF from its byte-order mark on whatever the container, so results from different
// formats can be compared directly. It is empty when the file has none, and for formats not named
// here.
std::vector<uint8_t> ExifOf(const std::string &path, const std::string &format) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    if (format == "png") {
        for (const PngChunk &chunk : PngChunksOf(bytes))
            if (chunk.type == "eXIf")
                return chunk.data;
    } else if (format == "jpg") {
        // APP1 (0xE1) can carry XMP as well, so the prefix decides. Six bytes are compared: the
        // literal's five and its own terminating zero. The size check keeps the comparison inside
        // the marker's data.
        for (const JpegMarker &marker : JpegMarkersOf(bytes))
            if (marker.code == 0xE1 && marker.data.size() > 6 &&
                std::equal(marker.data.begin(), marker.data.begin() + 6, "Exif\0"))
                return std::vector<uint8_t>(marker.data.begin() + 6, marker.data.end());
    } else if (format == "webp") {
        return WebpExif(path);
    }
    return {};
}

// A TIFF is asked for its own tag, the other formats for the one inside their EXIF.
std::optional<uint16_t> OrientationOf(const std::string &path, const std::string &format) {
    if (format != "tif")
        return OrientationOfExif(ExifOf(path, format));
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    uint16_t orientation = 0;
    // TIFFGetField reports a missing tag instead of supplying the default of 1, so "no
    // orientation" and "upright" stay apart.
    const bool has = tiff && TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation);
    if (tiff)
        TIFFClose(tiff);
    return has ? std::optional<uint16_t>(orientation) : std::nullopt;
}

// The same rotated photo in each format that holds an orientation.
void WriteRotatedInputs(const ScratchDirectory &dir) {
    // Unequal sides, so that a quarter turn can be seen in the output's size.
    const uint32_t width = 12, height = 8;
    const std::vector<uint8_t> bgr = VariedBytes(3 * width * height, 41);
    PngLayout png{width, height, 2};
    png.samples.assign(bgr.begin(), bgr.end());
    png.exif = ExifOriented(Rotated);
    WritePng(dir / "in.png", png);
    WriteJpegWith(dir / "in.jpg", width, height, bgr, 3,
                  JpegExtras{{{0xE1, [] {
                                   // In a JPEG marker the EXIF data comes after "Exif" and two
                                   // zeros, which ExifOf takes off again.
                                   std::vector<uint8_t> data = {'E', 'x', 'i', 'f', 0, 0};
                                   const std::vector<uint8_t> exif = ExifOriented(Rotated);
                                   data.insert(data.end(), exif.begin(), exif.end());
                                   return data;
                               }()}}});
    std::vector<uint8_t> bgra;
    // WebP is written from BGRA, so each pixel gets an opaque alpha.
    for (size_t i = 0; i < bgr.size(); i += 3)
        bgra.insert(bgra.end(), {bgr[i], bgr[i + 1], bgr[i + 2], 255});
    WriteWebp(dir / "in.webp", width, height, bgra, true, ExifOriented(Rotated));
    TiffLayout tiff{width, height};
    tiff.samples_.assign(bgr.begin(), bgr.end());
    // The TIFF holds its orientation in its own tag alone and has no EXIF, hence the exception for
    // TIFF in the test of all pairs.
    tiff.orientation = Rotated;
    WriteTiff(dir / "in.tif", tiff);
}

TEST(Orientation, TravelsBetweenEveryPairOfFormatsThatHoldIt) {
    ScratchDirectory dir;
    WriteRotatedInputs(dir);
    // Declared as std::string so that the comparisons with "tif" below compare text.
    for (const std::string input : {"png", "jpg", "webp", "tif"})
        for (const std::string output : {"png", "jpg", "webp", "tif"}) {
            const std::string name = input + " -> " + output;
            const std::string out = dir / ("out." + output);
            ProgramResult result = RunRqSep({dir / ("in." + input), out});
            ASSERT_EQ(result.exitStatus, 0) << name << ": " << result.err;
            EXPECT_EQ(OrientationOf(out, output), std::optional<uint16_t>(Rotated)) << name;
            if (input != "tif" && output != "tif") { // the rest of EXIF goes with it
                // Equal byte for byte, so Make has to survive along with the orientation.
                EXPECT_EQ(ExifOf(out, output), ExifOriented(Rotated)) << name;
            }
        }
}

TEST(Orientation, ABmpOutputWarnsThatItIsDropped) {
    ScratchDirectory dir;
    WriteRotatedInputs(dir);
    const ProgramResult fromTiff = RunRqSep({dir / "in.tif", dir / "out.bmp"});
    ASSERT_EQ(fromTiff.exitStatus, 0) << fromTiff.err;
    // The whole of standard error is compared, so a second warning would fail as well.
    EXPECT_EQ(fromTiff.err,
              "rq-sep: " + dir / "in.tif" + ": warning: BMP cannot hold orientation; dropped\n");
    // With --strip the metadata is dropped on request, and there is nothing to warn of.
    const ProgramResult stripped = RunRqSep({"--strip", dir / "in.tif", dir / "stripped.bmp"});
    ASSERT_EQ(stripped.exitStatus, 0) << stripped.err;
    EXPECT_EQ(stripped.err, "");
}

// Upright is what every reader assumes: a TIFF's Orientation of 1 makes
// no EXIF where the output would have had none.
TEST(Orientation, AnUprightTiffGetsNoExifMadeUp) {
    ScratchDirectory dir;
    TiffLayout tiff{4, 3};
    // 4 x 3 pixels of three samples make 36.
    tiff.samples_.assign(36, 90);
    tiff.orientation = 1;
    WriteTiff(dir / "in.tif", tiff);
    for (const std::string output : {"png", "jpg", "webp"}) {
        ProgramResult result = RunRqSep({dir / "in.tif", dir / ("out." + output)});
        ASSERT_EQ(result.exitStatus, 0) << output << ": " << result.err;
        EXPECT_EQ(ExifOf(dir / ("out." + output), output), std::vector<uint8_t>{}) << output;
    }
}

// --auto-orient turns the pixels as a TIFF's own tag says, as it does for
// EXIF's, and the output then says top-left.
TEST(Orientation, AutoOrientTurnsATiffByItsTag) {
    ScratchDirectory dir;
    WriteRotatedInputs(dir);
    ProgramResult toPng = RunRqSep({"--auto-orient", dir / "in.tif", dir / "upright.png"});
    ASSERT_EQ(toPng.exitStatus, 0) << toPng.err;
    const Decoded upright = ReadPng(dir / "upright.png");
    EXPECT_EQ(upright.width, 8u) << "turned a quarter: 12 x 8 becomes 8 x 12";
    EXPECT_EQ(upright.height, 12u);
    ProgramResult toTiff = RunRqSep({"--auto-orient", dir / "in.tif", dir / "upright.tif"});
    ASSERT_EQ(toTiff.exitStatus, 0) << toTiff.err;
    // The pixels are already turned, so a tag still saying 6 would make viewers turn them again.
    EXPECT_EQ(OrientationOf(dir / "upright.tif", "tif"), std::optional<uint16_t>(1));
}

} // namespace
