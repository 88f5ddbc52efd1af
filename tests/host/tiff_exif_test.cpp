// A camera's EXIF travels into TIFF, where it is native (IFD0's text tags
// in the image's directory, the EXIF and GPS directories beside it), and
// back out of it, each value as it was; what TIFF has no home for is said.
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include "formats/exif/exif_directory.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

namespace {

// Returns the first entry with the tag, or null. The pointer is into the directory given, which
// must outlive its use.
const ExifEntry *EntryOf(const ExifDirectory &directory, uint16_t tag) {
    for (const ExifEntry &entry : directory.entries)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}

// Finds a directory by the tag that points to it. The loop binds by reference, so the address
// returned is that of the stored directory and not of a copy.
const ExifDirectory *Below(const ExifDirectory &directory, uint16_t tag) {
    for (const auto &[pointer, below] : directory.below)
        if (pointer == tag)
            return &below;
    return nullptr;
}

// Each entry of expected, of every directory below too, in found with the same value.
void ExpectHolds(const ExifDirectory &found, const ExifDirectory &expected,
                 const std::string &where) {
    // Checks one way only: entries that found has beyond the expected ones are no failure.
    for (const ExifEntry &entry : expected.entries) {
        const ExifEntry *seen = EntryOf(found, entry.tag);
        // Ends this call alone when the tag is missing. A caller higher in the recursion goes on
        // with its next directory.
        ASSERT_TRUE(seen) << where << ": tag " << entry.tag;
        EXPECT_EQ(seen->type, entry.type) << where << ": tag " << entry.tag;
        EXPECT_EQ(seen->count, entry.count) << where << ": tag " << entry.tag;
        EXPECT_EQ(seen->value, entry.value) << where << ": tag " << entry.tag;
    }
    for (const auto &[pointer, below] : expected.below) {
        const ExifDirectory *seen = Below(found, pointer);
        ASSERT_TRUE(seen) << where << ": directory " << pointer;
        // The label grows with the depth, so a failure names the path of pointer tags that led to
        // it.
        ExpectHolds(*seen, below, where + " below " + std::to_string(pointer));
    }
}

// Copies the text out, since libtiff returns a pointer to memory of its own that does not outlast
// the current directory. A missing tag gives an empty string.
std::string TextField(TIFF *tiff, ttag_t tag) {
    const char *text = nullptr;
    return TIFFGetField(tiff, tag, &text) && text ? text : "";
}

std::vector<uint8_t> JpegExif(const std::string &path) {
    // APP1 segments can hold other things than EXIF, so the six-byte signature is checked and then
    // left off. The length given to std::string matters: without it the literal would end at its
    // first zero byte, after four characters.
    for (const JpegMarker &marker : JpegMarkersOf(ReadFile(path)))
        if (marker.code == 0xE1 && marker.data.size() > 6 &&
            std::string(marker.data.begin(), marker.data.begin() + 6) == std::string("Exif\0\0", 6))
            return std::vector<uint8_t>(marker.data.begin() + 6, marker.data.end());
    return {};
}

TEST(TiffExif, ACamerasExifIsInTheTiffsOwnTagsAndDirectories) {
    ScratchDirectory dir;
    WriteJpeg(dir / "in.jpg", 8, 8, VariedBytes(3 * 64, 3), {}, CameraExif());
    const ProgramResult result = RunRqSep({dir / "in.jpg", dir / "out.tif"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");

    TIFFSetWarningHandler(nullptr); // of the interoperability pointer, which libtiff does not know
    TIFF *tiff = TIFFOpen((dir / "out.tif").c_str(), "r");
    ASSERT_TRUE(tiff);
    EXPECT_EQ(TextField(tiff, TIFFTAG_MAKE), "Canon");
    EXPECT_EQ(TextField(tiff, TIFFTAG_MODEL), "Canon EOS 5D");
    EXPECT_EQ(TextField(tiff, TIFFTAG_DATETIME), "2026:12:30 10:11:12");
    EXPECT_EQ(TextField(tiff, TIFFTAG_ARTIST), "A. Photographer");
    EXPECT_EQ(TextField(tiff, TIFFTAG_COPYRIGHT), "(c) A. Photographer");
    // libtiff stores directory offsets as 64 bits through these pointers, so a narrower variable
    // would be overrun.
    uint64_t exifAt = 0, gpsAt = 0;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exifAt));
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_GPSIFD, &gpsAt));
    // This makes the EXIF directory the current one. The text tags of the image's directory and
    // both offsets must therefore be read before it.
    ASSERT_TRUE(TIFFReadEXIFDirectory(tiff, exifAt));
    EXPECT_EQ(TextField(tiff, EXIFTAG_DATETIMEORIGINAL), "2026:12:30 10:11:12");
    uint16_t isoCount = 0;
    uint16_t *iso = nullptr;
    // This tag is an array, so libtiff gives a count and a pointer to its own memory, with nothing
    // here to free.
    ASSERT_TRUE(TIFFGetField(tiff, EXIFTAG_ISOSPEEDRATINGS, &isoCount, &iso));
    ASSERT_EQ(isoCount, 1);
    EXPECT_EQ(iso[0], 400);
    ASSERT_TRUE(TIFFReadGPSDirectory(tiff, gpsAt));
    EXPECT_EQ(TextField(tiff, GPSTAG_LATITUDEREF), "N");
    TIFFClose(tiff);
}

TEST(TiffExif, ACamerasExifComesBackOutOfTiffValueForValue) {
    ScratchDirectory dir;
    WriteJpeg(dir / "in.jpg", 8, 8, VariedBytes(3 * 64, 3), {}, CameraExif());
    ASSERT_EQ(RunRqSep({dir / "in.jpg", dir / "mid.tif"}).exitStatus, 0);
    // The expected values come from the EXIF block itself and not from a file the program wrote.
    const std::optional<ExifDirectory> original = ExifIfd0(CameraExif());
    ASSERT_TRUE(original);
    for (const char *output : {"out.jpg", "out.tif"}) {
        const ProgramResult result = RunRqSep({dir / "mid.tif", dir / output});
        ASSERT_EQ(result.exitStatus, 0) << output << ": " << result.err;
        EXPECT_EQ(result.err, "") << output;
    }
    // JpegExif reads only JPEG, so what out.tif carries is checked by converting it once more.
    // Those values have then passed through two TIFFs.
    ASSERT_EQ(RunRqSep({dir / "out.tif", dir / "again.jpg"}).exitStatus, 0);
    for (const char *output : {"out.jpg", "again.jpg"}) {
        const std::optional<ExifDirectory> carried = ExifIfd0(JpegExif(dir / output));
        ASSERT_TRUE(carried) << output;
        ExpectHolds(*carried, *original, output);
    }
}

TEST(TiffExif, WhatTiffHasNoHomeForIsNamed) {
    ScratchDirectory dir;
    // Written only so that its bytes can serve as the thumbnail inside the second case's EXIF.
    WriteJpeg(dir / "thumbnail.jpg", 16, 8, VariedBytes(3 * 128, 4));
    const struct {
        const char *name;
        std::vector<uint8_t> exif;
        const char *dropped;
    } cases[] = {
        {"a tag of IFD0's TIFF does not take", CameraExif(true), "EXIF's IFD0 tag 0xC4A5"},
        {"a thumbnail", CameraExif(false, ReadFile(dir / "thumbnail.jpg")), "EXIF's thumbnail"},
    };
    for (const auto &c : cases) {
        WriteJpeg(dir / "in.jpg", 8, 8, VariedBytes(3 * 64, 3), {}, c.exif);
        const ProgramResult result = RunRqSep({dir / "in.jpg", dir / "out.tif"});
        ASSERT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        // The whole of the error output is compared, so a second warning would fail the test as
        // well as a missing one.
        EXPECT_EQ(result.err, "rq-sep: " + dir / "in.jpg" + ": warning: TIFF cannot hold " +
                                  c.dropped + "; dropped\n")
            << c.name;
        // With --strip the same input must give no warning.
        EXPECT_EQ(RunRqSep({"--strip", dir / "in.jpg", dir / "stripped.tif"}).err, "") << c.name;
    }
}

// libtiff's own writing of an EXIF directory, read as any other TIFF's.
TEST(TiffExif, ATiffsOwnExifDirectoryIsCarried) {
    ScratchDirectory dir;
    TiffLayout layout{4, 3};
    // 4 x 3 pixels of three samples each make 36.
    layout.samples_.assign(36, 70);
    layout.exifDirectory = true;
    WriteTiff(dir / "in.tif", layout);
    const ProgramResult result = RunRqSep({dir / "in.tif", dir / "out.jpg"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::optional<ExifDirectory> carried = ExifIfd0(JpegExif(dir / "out.jpg"));
    ASSERT_TRUE(carried);
    const ExifDirectory *exif = Below(*carried, ExifPointerTag);
    ASSERT_TRUE(exif);
    // 0x9003 is DateTimeOriginal, which belongs to the EXIF directory and not to IFD0, hence the
    // step through the pointer tag first.
    const ExifEntry *taken = EntryOf(*exif, 0x9003);
    ASSERT_TRUE(taken);
    EXPECT_EQ(ExifText(*taken), "2026:12:30 12:00:00");
}

} // namespace
