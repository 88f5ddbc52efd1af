// What an output format cannot hold is said once a file, naming each kind
// dropped, from what the format declares it holds; --strip says nothing.
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include "formats/exif/exif_directory.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <functional>
#include <map>

namespace {

std::vector<uint8_t> Bytes(const std::string &text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A PNG with a profile, EXIF, XMP, a density and a comment.
PngLayout PngWithEveryKind() {
    // Four by three RGB pixels take 3 * 12 = 36 sample bytes. pHYs gives 0x2E23 = 11811 pixels per
    // metre both ways, about 300 per inch. The iTXt opens with a 17-character keyword and five
    // NULs: its terminator, two zero compression fields, and the empty language and translated
    // keyword.
    PngLayout layout{4, 3, PNG_COLOR_TYPE_RGB};
    layout.samples.assign(3 * 12, 90);
    layout.iccProfile = TestIccProfile();
    layout.exif = TestExif();
    layout.chunks = {
        {"pHYs", {0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}},
        {"iTXt", Bytes(std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + "<x:xmpmeta/>")},
        {"tEXt", Bytes(std::string("Comment\0a comment", 17))},
    };
    return layout;
}

// Compares the whole of stderr, so a second line or a kind left out fails as surely as a missing
// warning. Each conversion is repeated with --strip, which must leave stderr empty.
TEST(DroppedMetadata, EachOutputNamesWhatItCannotHoldOnOneLine) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", PngWithEveryKind());
    const struct {
        const char *output, *dropped; // "" when everything is held
    } cases[] = {
        {"out.png", ""},
        {"out.jpg", ""},
        {"out.tif", "TIFF cannot hold comments; dropped"},
        {"out.webp", "WebP cannot hold density, comments; dropped"},
        {"out.bmp", "BMP cannot hold EXIF, XMP, comments; dropped"},
    };
    for (const auto &c : cases) {
        const ProgramResult result = RunRqSep({dir / "in.png", dir / c.output});
        ASSERT_EQ(result.exitStatus, 0) << c.output << ": " << result.err;
        EXPECT_EQ(result.err,
                  *c.dropped ? "rq-sep: " + dir / "in.png" + ": warning: " + c.dropped + "\n" : "")
            << c.output;
        const ProgramResult stripped = RunRqSep({"--strip", dir / "in.png", dir / c.output});
        ASSERT_EQ(stripped.exitStatus, 0) << c.output << ": " << stripped.err;
        EXPECT_EQ(stripped.err, "") << c.output << " with --strip";
    }
}

// Chunks follow the order of texts, which the BMP warning's list of keywords repeats. An empty
// list leaves a plain PNG for callers that set their own chunks.
PngLayout PngWithTexts(const std::vector<std::pair<std::string, std::string>> &texts) {
    PngLayout layout{4, 3, PNG_COLOR_TYPE_RGB};
    layout.samples.assign(3 * 12, 90);
    // The separator is built by length because appending the literal "\0" would add nothing.
    for (const auto &[keyword, text] : texts)
        layout.chunks.push_back({"tEXt", Bytes(keyword + std::string(1, '\0') + text)});
    return layout;
}

// IFD0's text tags of an EXIF block, by tag.
std::map<uint16_t, std::string> ExifTexts(const std::vector<uint8_t> &exif) {
    // When ExifIfd0 returns nothing the map stays empty. Entries of other types are skipped, but
    // every ASCII tag is taken, so comparing whole maps also catches a text too many.
    std::map<uint16_t, std::string> texts;
    if (const std::optional<ExifDirectory> ifd0 = ExifIfd0(exif))
        for (const ExifEntry &entry : ifd0->entries)
            if (entry.type == ExifAsciiType)
                texts[entry.tag] = ExifText(entry);
    return texts;
}

// EXIF and XMP both travel in APP1 markers (0xE1), so the first letter of the identifier tells
// them apart: E opens the six bytes of Exif and two NULs, which are cut off here. The first match
// wins; none gives an empty vector.
std::vector<uint8_t> JpegExif(const std::string &path) {
    for (const JpegMarker &marker : JpegMarkersOf(ReadFile(path)))
        if (marker.code == 0xE1 && marker.data.size() > 6 && marker.data[0] == 'E')
            return std::vector<uint8_t>(marker.data.begin() + 6, marker.data.end());
    return {};
}

// XMP's identifier starts with h and is 29 bytes long with its NUL; the packet is what follows.
std::string JpegXmp(const std::string &path) {
    for (const JpegMarker &marker : JpegMarkersOf(ReadFile(path)))
        if (marker.code == 0xE1 && marker.data.size() > 29 && marker.data[0] == 'h')
            return std::string(marker.data.begin() + 29, marker.data.end());
    return "";
}

// These three TIFF tags have the same numbers as their EXIF counterparts (0x010E, 0x013B, 0x8298),
// so the result compares directly with what ExifTexts is expected to give. A file that does not
// open yields an empty map, and xmp keeps its value when there is no packet.
std::map<uint16_t, std::string> TiffTexts(const std::string &path, std::string *xmp) {
    std::map<uint16_t, std::string> texts;
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return texts;
    for (uint16_t tag : {uint16_t{TIFFTAG_IMAGEDESCRIPTION}, uint16_t{TIFFTAG_ARTIST},
                         uint16_t{TIFFTAG_COPYRIGHT}}) {
        // libtiff owns the memory that text and data point to, so both are copied out before
        // TIFFClose.
        const char *text = nullptr;
        if (TIFFGetField(tiff, tag, &text) && text)
            texts[tag] = text;
    }
    // TIFFGetField writes through untyped variadic pointers, so count must be exactly a uint32_t.
    uint32_t count = 0;
    void *data = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &count, &data) && data)
        xmp->assign(static_cast<const char *>(data), count);
    TIFFClose(tiff);
    return texts;
}

// Copyright, Author and Description have EXIF's tags; Title has XMP's alone;
// Source has neither.
TEST(DroppedMetadata, PngTextsGoWhereTheOutputHasAHomeForThem) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", PngWithTexts({{"Title", "Harbour at dawn"},
                                           {"Author", "A. Photographer"},
                                           {"Copyright", "(c) 2026 A. Photographer"},
                                           {"Description", "Boats & <nets>"},
                                           {"Source", "Canon EOS 5D"}}));
    // The ampersand and angle brackets are expected unescaped, since EXIF and TIFF texts are not
    // XML.
    const std::map<uint16_t, std::string> inExif = {{0x010E, "Boats & <nets>"},
                                                    {0x013B, "A. Photographer"},
                                                    {0x8298, "(c) 2026 A. Photographer"}};
    const std::string title = "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Harbour at "
                              "dawn</rdf:li></rdf:Alt></dc:title>";
    const struct {
        const char *output, *dropped;
        std::function<void(const std::string &path)> check;
    } cases[] = {
        {"out.jpg", "JPEG cannot hold the PNG text Source",
         [&](const std::string &path) {
             EXPECT_EQ(ExifTexts(JpegExif(path)), inExif);
             EXPECT_NE(JpegXmp(path).find(title), std::string::npos) << JpegXmp(path);
         }},
        {"out.webp", "WebP cannot hold the PNG text Source",
         [&](const std::string &path) { EXPECT_EQ(ExifTexts(WebpExif(path)), inExif); }},
        {"out.tif", "TIFF cannot hold the PNG text Source",
         [&](const std::string &path) {
             std::string xmp;
             // TiffTexts also fills xmp, so it has to run before the search below.
             EXPECT_EQ(TiffTexts(path, &xmp), inExif);
             EXPECT_NE(xmp.find(title), std::string::npos) << xmp;
         }},
        {"out.bmp", "BMP cannot hold the PNG texts Title, Author, Copyright, Description, Source",
         [](const std::string &) {}},
    };
    for (const auto &c : cases) {
        const ProgramResult result = RunRqSep({dir / "in.png", dir / c.output});
        ASSERT_EQ(result.exitStatus, 0) << c.output << ": " << result.err;
        EXPECT_EQ(result.err,
                  "rq-sep: " + dir / "in.png" + ": warning: " + c.dropped + "; dropped\n");
        // The check must read the output now: the --strip run after it is given the same path.
        c.check(dir / c.output);
        EXPECT_EQ(RunRqSep({"--strip", dir / "in.png", dir / c.output}).err, "") << c.output;
    }
    const ProgramResult same = RunRqSep({dir / "in.png", dir / "out.png"});
    EXPECT_EQ(same.err, "");
}

std::vector<uint8_t> Compressed(const std::vector<uint8_t> &data) {
    // compressBound gives the largest size the stream can need; compress lowers length to the
    // bytes written, and the buffer is trimmed to that.
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(length);
    compress(out.data(), &length, data.data(), static_cast<uLong>(data.size()));
    out.resize(length);
    return out;
}

// What the reader did not take in is named, where the output would have
// carried it: for what only a file of the input's format keeps, an output
// of another format.
TEST(DroppedMetadata, WhatTheReaderDidNotTakeInIsNamed) {
    ScratchDirectory dir;
    JpegExtras iptc;
    // An APP13 marker with one image resource, 0x0404, whose name and data are empty: 14 bytes of
    // identifier, 4 of 8BIM, 2 of id and 6 zeros make the 26.
    iptc.markers = {{0xED, Bytes(std::string("Photoshop 3.0\0008BIM\004\004\0\0\0\0\0\0", 26))}};
    WriteJpegWith(dir / "iptc.jpg", 8, 8, VariedBytes(3 * 64, 5), 3, iptc);
    PngLayout ztxt = PngWithTexts({});
    std::vector<uint8_t> comment = Bytes(std::string("Comment\0\0", 9));
    // Five MiB of one letter pack into a small chunk yet inflate past the 4 MiB the warning names.
    // The keyword, its NUL and the compression method byte go before them.
    const std::vector<uint8_t> packed = Compressed(std::vector<uint8_t>(5u << 20, 'a'));
    comment.insert(comment.end(), packed.begin(), packed.end());
    ztxt.chunks = {{"zTXt", comment}};
    WritePng(dir / "ztxt.png", ztxt);
    PngLayout icc = PngWithTexts({});
    std::vector<uint8_t> profile = Bytes(std::string("ICC\0\0", 5));
    // Likewise 17 MiB go past the 16 MiB named for a profile.
    const std::vector<uint8_t> large = Compressed(std::vector<uint8_t>(17u << 20, 0));
    profile.insert(profile.end(), large.begin(), large.end());
    icc.chunks = {{"iCCP", profile}};
    WritePng(dir / "icc.png", icc);

    // Starts without a format name, which the table puts in front. The profile's message has none,
    // since the same line is expected for PNG and JPEG output.
    const std::string ztxtDropped =
        "cannot hold the zTXt text Comment, unreadable or past the 4 MiB of texts read; dropped";
    const std::string iccLeftOut =
        "left out of the metadata: the ICC profile, unreadable or inflating past 16 MiB";
    const struct {
        const char *input, *output;
        std::string warning; // "" for none
    } cases[] = {
        {"iptc.jpg", "out.jpg", ""},
        {"iptc.jpg", "out.png", "PNG cannot hold IPTC; dropped"},
        {"iptc.jpg", "out.tif", "TIFF cannot hold IPTC; dropped"},
        {"iptc.jpg", "out.webp", "WebP cannot hold IPTC; dropped"},
        {"ztxt.png", "out.png", ""},
        {"ztxt.png", "out.jpg", "JPEG " + ztxtDropped},
        {"icc.png", "out.png", iccLeftOut},
        {"icc.png", "out.jpg", iccLeftOut},
    };
    for (const auto &c : cases) {
        const ProgramResult result = RunRqSep({dir / c.input, dir / c.output});
        ASSERT_EQ(result.exitStatus, 0) << c.input << " to " << c.output << ": " << result.err;
        EXPECT_EQ(result.err, c.warning.empty()
                                  ? ""
                                  : "rq-sep: " + dir / c.input + ": warning: " + c.warning + "\n")
            << c.input << " to " << c.output;
    }
}

} // namespace
