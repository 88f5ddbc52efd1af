// EXIF's thumbnail is toned with the photo, its IFD1 still valid; where
// that cannot be done (a thumbnail of another kind, one that does not
// decode, one that would take EXIF past a JPEG marker) IFD1 goes, and
// with it the colour preview.
#include "expected_sepia.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

// Three 16-pixel blocks across and one down. ColourThumbnail indexes its three colours by x / 16,
// so a wider thumbnail needs more colours there.
constexpr uint32_t ThumbWidth = 48, ThumbHeight = 16;

// Appends the low size bytes of value, most significant first: Put(exif, 0x0112, 2) adds 01 12.
void Put(std::vector<uint8_t> &bytes, uint32_t value, int size) {
    for (int i = size - 1; i >= 0; --i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Big-endian EXIF: IFD0 of one Orientation entry, IFD1 of the entries
// given plus where the thumbnail lies, the thumbnail, then padding.
std::vector<uint8_t> ExifWithThumbnail(const std::vector<uint8_t> &thumbnail, bool asJpeg,
                                       size_t padding = 0, uint16_t orientation = 1) {
    std::vector<uint8_t> exif = {'M', 'M', 0, 42, 0, 0, 0, 8};
    // IFD0 starts at 8 and takes a 2-byte count, one 12-byte entry and a 4-byte link, putting IFD1
    // at 26. With three entries the thumbnail starts at 26 + 2 + 36 + 4 = 68, with one at 44.
    // These sums must match the writes below.
    const uint32_t ifd1 = 8 + 2 + 12 + 4, entries = asJpeg ? 3 : 1;
    const uint32_t thumbnailAt = ifd1 + 2 + 12 * entries + 4;
    Put(exif, 1, 2);
    // A SHORT sits at the front of the four-byte value field, hence the shift: orientation 6 is
    // stored as 00 06 00 00.
    Put(exif, 0x0112, 2), Put(exif, 3, 2), Put(exif, 1, 4),
        Put(exif, uint32_t{orientation} << 16, 4);
    Put(exif, ifd1, 4);
    Put(exif, entries, 2);
    // Compression 6 marks a JPEG thumbnail, 1 an uncompressed one. Only the JPEG kind gets the
    // entries for offset (0x0201) and length (0x0202).
    Put(exif, 0x0103, 2), Put(exif, 3, 2), Put(exif, 1, 4), Put(exif, (asJpeg ? 6u : 1u) << 16, 4);
    if (asJpeg) {
        Put(exif, 0x0201, 2), Put(exif, 4, 2), Put(exif, 1, 4), Put(exif, thumbnailAt, 4);
        Put(exif, 0x0202, 2), Put(exif, 4, 2), Put(exif, 1, 4);
        Put(exif, static_cast<uint32_t>(thumbnail.size()), 4);
    }
    Put(exif, 0, 4);
    exif.insert(exif.end(), thumbnail.begin(), thumbnail.end());
    exif.resize(exif.size() + padding, 0);
    return exif;
}

// A thumbnail whose comment marker holds IFD1 itself, the directory that
// places it: it decodes, but rewriting it would write into the new one.
std::vector<uint8_t> ThumbnailOverIfd1(const std::vector<uint8_t> &jpeg) {
    // The thumbnail starts at 26, right after IFD0. Its SOI, comment marker and segment length
    // take 6 bytes, so IFD1 lies at 32, and three entries make it 2 + 36 + 4 = 42 bytes.
    const uint32_t thumbnailAt = 26, ifd1 = thumbnailAt + 6, directoryBytes = 2 + 3 * 12 + 4;
    // 48 new bytes replace the 2-byte SOI of jpeg: size - 2 + 48 = size + 4 + 42.
    const uint32_t length = static_cast<uint32_t>(jpeg.size() + 4 + directoryBytes);
    std::vector<uint8_t> exif = {'M', 'M', 0, 42, 0, 0, 0, 8};
    Put(exif, 1, 2);
    Put(exif, 0x0112, 2), Put(exif, 3, 2), Put(exif, 1, 4), Put(exif, 1 << 16, 4);
    Put(exif, ifd1, 4);
    exif.insert(exif.end(), {0xFF, 0xD8, 0xFF, 0xFE}); // SOI, then a comment of IFD1
    // A segment's length counts its own two bytes, 44 here, so a decoder skips exactly the
    // directory.
    Put(exif, 2 + directoryBytes, 2);
    Put(exif, 3, 2);
    Put(exif, 0x0103, 2), Put(exif, 3, 2), Put(exif, 1, 4), Put(exif, 6u << 16, 4);
    Put(exif, 0x0201, 2), Put(exif, 4, 2), Put(exif, 1, 4), Put(exif, thumbnailAt, 4);
    Put(exif, 0x0202, 2), Put(exif, 4, 2), Put(exif, 1, 4), Put(exif, length, 4);
    Put(exif, 0, 4);
    exif.insert(exif.end(), jpeg.begin() + 2, jpeg.end());
    return exif;
}

// What the output's IFD1 says, read apart from the host's own walker.
struct Ifd1 {
    bool present = false;
    std::optional<std::vector<uint8_t>> thumbnail; // where 0x0201 and 0x0202 point
};

// Reads big-endian only and expects the block to start at its TIFF header. Numbers are read
// through vector::at, so an offset pointing outside throws instead of reading stray memory.
Ifd1 ReadIfd1(const std::vector<uint8_t> &exif) {
    auto at = [&](size_t i, int bytes) {
        uint32_t value = 0;
        for (int b = 0; b < bytes; ++b)
            value = value << 8 | exif.at(i + static_cast<size_t>(b));
        return value;
    };
    Ifd1 read;
    // IFD1's offset is the link after IFD0's entries: with IFD0 at 8 and one entry it is read at 8
    // + 2 + 12 = 22. Zero means there is no IFD1.
    const size_t ifd0 = at(4, 4), ifd1 = at(ifd0 + 2 + 12 * at(ifd0, 2), 4);
    if (ifd1 == 0)
        return read;
    read.present = true;
    std::optional<uint32_t> offset, length;
    for (size_t e = 0; e < at(ifd1, 2); ++e) {
        const size_t entry = ifd1 + 2 + 12 * e;
        if (at(entry, 2) == 0x0201)
            offset = at(entry + 8, 4);
        if (at(entry, 2) == 0x0202)
            length = at(entry + 8, 4);
    }
    // A thumbnail is taken only when both entries are there and its range ends within the block.
    if (offset && length && *offset + *length <= exif.size())
        read.thumbnail =
            std::vector<uint8_t>(exif.begin() + *offset, exif.begin() + *offset + *length);
    return read;
}

std::vector<uint8_t> ExifMarker(const std::vector<uint8_t> &exif) {
    // The vector starts zeroed, so skipping two bytes after Exif leaves the identifier's two NULs
    // in place.
    std::vector<uint8_t> data(6 + exif.size(), 0);
    std::copy(exif.begin(), exif.end(), std::copy_n("Exif", 4, data.begin()) + 2);
    return data;
}

// A PNG's eXIf chunk holds the bare TIFF block, while a JPEG marker has a six-byte identifier to
// cut off, so callers get the same layout from both. Empty means no EXIF was found.
std::vector<uint8_t> OutputExif(const std::string &path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    if (path.substr(path.size() - 4) == ".png") {
        for (const PngChunk &chunk : PngChunksOf(bytes))
            if (chunk.type == "eXIf")
                return chunk.data;
        return {};
    }
    for (const JpegMarker &marker : JpegMarkersOf(bytes))
        if (marker.code == 0xE1 && marker.data.size() > 6 && marker.data[0] == 'E')
            return std::vector<uint8_t>(marker.data.begin() + 6, marker.data.end());
    return {};
}

bool Contains(const std::vector<uint8_t> &haystack, const std::vector<uint8_t> &needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// A colourful thumbnail, as a camera writes one: strong colours, one to
// each of JPEG's 16-pixel blocks, which it keeps closely.
std::vector<uint8_t> ColourThumbnail(const ScratchDirectory &dir, Decoded *decoded) {
    const uint8_t colours[3][3] = {{30, 40, 220}, {40, 200, 60}, {210, 60, 40}};
    std::vector<uint8_t> bgr;
    for (uint32_t y = 0; y < ThumbHeight; ++y)
        for (uint32_t x = 0; x < ThumbWidth; ++x) {
            const uint8_t *colour = colours[x / 16];
            bgr.insert(bgr.end(), colour, colour + 3);
        }
    // The file is decoded again so that the tests compare with the colours the JPEG holds after
    // its own loss, not with the table above.
    WriteJpeg(dir / "thumbnail.jpg", ThumbWidth, ThumbHeight, bgr);
    *decoded = ReadJpeg(dir / "thumbnail.jpg");
    return ReadFile(dir / "thumbnail.jpg");
}

// The mean difference of two images' bytes, each channel of each pixel.
double MeanDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    // Both images must have the same size and not be empty, since b is read at a's length and the
    // sum divided by it; the tests assert width and height first. Bytes promote to int, so 10 - 20
    // counts as 10.
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

TEST(ExifThumbnail, IsTonedWithThePhotoItsIfd1Valid) {
    ScratchDirectory dir;
    Decoded colour;
    const std::vector<uint8_t> thumbnail = ColourThumbnail(dir, &colour);
    WriteJpegWith(dir / "in.jpg", 32, 24, VariedBytes(3 * 32 * 24, 72), 3,
                  JpegExtras{{{0xE1, ExifMarker(ExifWithThumbnail(thumbnail, true))}}});
    for (const char *output : {"out.jpg", "out.png"}) {
        ProgramResult result = RunRqSep({dir / "in.jpg", dir / output});
        ASSERT_EQ(result.exitStatus, 0) << output << ": " << result.err;
        const std::vector<uint8_t> exif = OutputExif(dir / output);
        const Ifd1 ifd1 = ReadIfd1(exif);
        ASSERT_TRUE(ifd1.present && ifd1.thumbnail) << output;
        EXPECT_FALSE(Contains(exif, thumbnail)) << output << ": the colour one is gone";
        WriteFile(dir / "toned.jpg", *ifd1.thumbnail);
        const Decoded toned = ReadJpeg(dir / "toned.jpg");
        ASSERT_EQ(toned.width, ThumbWidth) << output;
        ASSERT_EQ(toned.height, ThumbHeight) << output;
        // Within 3 levels of the sepia of the decoded colours, which leaves room for a second JPEG
        // encoding, and at least 30 from the colours themselves, so a thumbnail passed through
        // untoned fails.
        EXPECT_LE(MeanDifference(toned.pixels, Sepia(colour.pixels, 3)), 3.0) << output;
        EXPECT_GE(MeanDifference(toned.pixels, colour.pixels), 30.0) << output;
    }
}

// The thumbnail is stored as the photo is: --auto-orient turns it with the
// photo, and without it both stay as stored, the orientation carried.
TEST(ExifThumbnail, IsTurnedUprightWithThePhoto) {
    ScratchDirectory dir;
    Decoded colour;
    const std::vector<uint8_t> thumbnail = ColourThumbnail(dir, &colour);
    const struct {
        uint16_t orientation;
        bool autoOrient;
        // Equal to the orientation with --auto-orient; 1, no turn, without it, as the pixels then
        // stay as stored.
        uint16_t shownAs; // what is done to the stored thumbnail
    } cases[] = {{6, true, 6}, {3, true, 3}, {5, true, 5}, {8, true, 8}, {6, false, 1}};
    for (const auto &c : cases) {
        const std::string context = "orientation " + std::to_string(c.orientation) +
                                    (c.autoOrient ? ", --auto-orient" : "");
        WriteJpegWith(
            dir / "in.jpg", 32, 24, VariedBytes(3 * 32 * 24, 74), 3,
            JpegExtras{{{0xE1, ExifMarker(ExifWithThumbnail(thumbnail, true, 0, c.orientation))}}});
        std::vector<std::string> arguments = {dir / "in.jpg", dir / "out.jpg"};
        if (c.autoOrient)
            arguments.insert(arguments.begin(), "--auto-orient");
        ProgramResult result = RunRqSep(arguments);
        ASSERT_EQ(result.exitStatus, 0) << context << ": " << result.err;
        const Ifd1 ifd1 = ReadIfd1(OutputExif(dir / "out.jpg"));
        ASSERT_TRUE(ifd1.present && ifd1.thumbnail) << context;
        WriteFile(dir / "toned.jpg", *ifd1.thumbnail);
        // The expected picture is turned first, then toned. For 5, 6 and 8 the sides swap, so 48
        // by 16 has to come out as 16 by 48; for 3 they stay.
        const Decoded toned = ReadJpeg(dir / "toned.jpg"), shown = Shown(colour, c.shownAs);
        ASSERT_EQ(toned.width, shown.width) << context;
        ASSERT_EQ(toned.height, shown.height) << context;
        EXPECT_LE(MeanDifference(toned.pixels, Sepia(shown.pixels, 3)), 3.0) << context;
    }
}

TEST(ExifThumbnail, Ifd1IsDroppedWhereTheThumbnailCannotBeToned) {
    ScratchDirectory dir;
    Decoded colour;
    const std::vector<uint8_t> thumbnail = ColourThumbnail(dir, &colour);
    // Start and end markers are in place but the text between them is no JPEG segment, so decoding
    // fails.
    const std::vector<uint8_t> notJpeg = {0xFF, 0xD8, 'n', 'o', 't', ' ',  'a',
                                          ' ',  'J',  'P', 'E', 'G', 0xFF, 0xD9};
    // Padding by 65527 - bare brings EXIF to 65527 bytes. With the 6-byte identifier and the
    // 2-byte length that makes 65535, the most a marker's 16-bit length can state, so there is no
    // byte left to grow into.
    const size_t bare = ExifWithThumbnail(thumbnail, true).size();
    const struct {
        const char *name;
        std::vector<uint8_t> exif, colourBytes;
    } cases[] = {
        {"a thumbnail that does not decode", ExifWithThumbnail(notJpeg, true), notJpeg},
        {"an uncompressed thumbnail", ExifWithThumbnail(thumbnail, false), thumbnail},
        {"a thumbnail holding IFD1 in a comment", ThumbnailOverIfd1(thumbnail), thumbnail},
        {"no room for the toned one in a JPEG marker",
         ExifWithThumbnail(thumbnail, true, 65527 - bare), thumbnail},
    };
    for (const auto &c : cases) {
        WriteJpegWith(dir / "in.jpg", 32, 24, VariedBytes(3 * 32 * 24, 73), 3,
                      JpegExtras{{{0xE1, ExifMarker(c.exif)}}});
        ProgramResult result = RunRqSep({dir / "in.jpg", dir / "out.jpg"});
        ASSERT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        // The photo must still convert and keep its EXIF; only IFD1 goes. ReadIfd1 would throw on
        // an empty block, hence the assert before it.
        const std::vector<uint8_t> exif = OutputExif(dir / "out.jpg");
        ASSERT_FALSE(exif.empty()) << c.name << ": the rest of EXIF is kept";
        EXPECT_FALSE(ReadIfd1(exif).present) << c.name;
        if (c.colourBytes == thumbnail) // an uncompressed one's strips are not walked
            continue;
        EXPECT_FALSE(Contains(exif, c.colourBytes)) << c.name;
    }
}

} // namespace
