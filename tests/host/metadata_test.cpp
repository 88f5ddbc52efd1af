// What a toned file keeps besides its pixels: within a format every kept
// chunk or marker byte for byte, across formats what both can hold, never a
// profile that no longer fits, nothing at all with --strip. And the look of
// transparency in a format that has none.
#include "image_files.h"
#include "run_program.h"
#include "sepia_closed_form.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// Copies the string's whole length, so nul bytes inside it survive. A caller whose literal holds
// nuls has to build the std::string with an explicit count, as in std::string("test\0\0", 6);
// without the count the string would end at the first nul.
std::vector<uint8_t> Bytes(const std::string &text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The prefix is taken by value and grown, so the caller's own vector is left as it was.
std::vector<uint8_t> Joined(std::vector<uint8_t> prefix, const std::vector<uint8_t> &rest) {
    prefix.insert(prefix.end(), rest.begin(), rest.end());
    return prefix;
}

const std::string Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
// In PNG this text follows the keyword "Comment" and a nul; in JPEG it is the whole of a COM
// marker. The tests that cross formats check that the keyword is taken off or put on.
const std::string Comment = "toned by the test";

std::vector<uint8_t> GreyProfile() {
    std::vector<uint8_t> profile = TestIccProfile();
    // Bytes 16 to 19 of an ICC header name the colour space of the data. Only they change, so the
    // length in the header still holds.
    std::memcpy(profile.data() + 16, "GRAY", 4);
    return profile;
}

// A profile large enough to need two JPEG markers.
std::vector<uint8_t> LargeProfile() {
    std::vector<uint8_t> profile = TestIccProfile();
    profile.resize(90000, 0x5A);
    // Big-endian 0x00015F90 is 90000, the size given to resize above. The two have to change
    // together, or the header would contradict the data.
    const uint8_t size[4] = {0, 0x01, 0x5F, 0x90}; // the header gives the length
    std::memcpy(profile.data(), size, 4);
    return profile;
}

// Makes the zlib stream that iCCP and zTXt chunks hold after their name and method byte.
// compressBound gives a size that is enough for the worst case; compress2 then overwrites size
// with the length it really used, and the last resize cuts the buffer to that.
std::vector<uint8_t> Deflated(const std::vector<uint8_t> &data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// Every kind of chunk that is kept, one of each, a text after the image too.
std::vector<PngChunk> EveryKeptChunk() {
    // The order matters: the PNG to PNG test compares the whole list with what is read back from
    // the output. In iCCP and zTXt the name is followed by a nul and a zero byte for the deflate
    // method. In iTXt the 17 letters of the keyword are followed by five zeros: the end of the
    // keyword, the flag for no compression, the method, an empty language and an empty translated
    // keyword, 22 bytes in all.
    return {
        {"gAMA", {0, 0, 0xB1, 0x8F}},
        {"cHRM", std::vector<uint8_t>(32, 7)},
        {"sRGB", {0}},
        {"cICP", {1, 13, 0, 1}},
        {"iCCP", Joined(Bytes(std::string("test\0\0", 6)), Deflated(TestIccProfile()))},
        {"pHYs", {0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}},
        {"eXIf", TestExif()},
        {"tEXt", Bytes(std::string("Comment\0", 8) + Comment)},
        {"zTXt", Joined(Bytes(std::string("Author\0\0", 8)), Deflated(Bytes("a person")))},
        {"iTXt", Bytes(std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + Xmp)},
        {"tEXt", Bytes(std::string("Title\0after the image", 21)), true},
    };
}

// The image is 6 by 5, hence 30 pixels, with one sample each for grey and three for any other
// colour type. Only grey and RGB therefore fit; a type with alpha would need more samples than are
// filled in here.
PngLayout PngWithChunks(std::vector<PngChunk> chunks, int colorType = PNG_COLOR_TYPE_RGB) {
    PngLayout layout{6, 5, colorType};
    const size_t channels = colorType == PNG_COLOR_TYPE_GRAY ? 1 : 3;
    layout.samples.assign(channels * 30, 120);
    layout.chunks = std::move(chunks);
    return layout;
}

// Every kind of marker that is kept: EXIF, XMP, an ICC profile in two
// segments, IPTC and a comment.
std::vector<JpegMarker> EveryKeptMarker() {
    std::vector<JpegMarker> markers = {
        {0xE1, Joined(Bytes(std::string("Exif\0\0", 6)), TestExif())},
        {0xE1, Bytes(std::string("http://ns.adobe.com/xap/1.0/\0", 29) + Xmp)},
    };
    const std::vector<uint8_t> profile = LargeProfile();
    // The most profile data one marker can hold: a marker's length field reaches 65535 and counts
    // its own 2 bytes, and the name with its nul takes 12, the number and the count 2 more. 65535
    // - 2 - 12 - 2 = 65519, which leaves 24481 of the 90000 bytes for the second segment.
    const size_t half = 65519;
    for (int segment = 1; segment <= 2; ++segment) {
        std::vector<uint8_t> data = Bytes(std::string("ICC_PROFILE\0", 12));
        // Segments are numbered from 1, and each one repeats the total, here 2.
        data.push_back(static_cast<uint8_t>(segment));
        data.push_back(2);
        data.insert(data.end(), profile.begin() + (segment == 1 ? 0 : half),
                    segment == 1 ? profile.begin() + half : profile.end());
        markers.push_back({0xE2, data});
    }
    // 14 bytes of signature with its nul, then 12 of an empty resource block: "8BIM", a two-byte
    // id, a two-byte empty name and a four-byte size of zero. That makes the 26 given as the
    // length.
    markers.push_back({0xED, Bytes(std::string("Photoshop 3.0\0"
                                               "8BIM\4\4\0\0\0\0\0\0",
                                               26))});
    markers.push_back({0xFE, Bytes(Comment)});
    return markers;
}

// Works on its own copy, so a caller can compare the size of the result with that of its list:
// equal sizes mean that no marker had this code.
std::vector<JpegMarker> Without(std::vector<JpegMarker> markers, int code) {
    markers.erase(std::remove_if(markers.begin(), markers.end(),
                                 [code](const JpegMarker &m) { return m.code == code; }),
                  markers.end());
    return markers;
}

// Gives the first chunk of the type, or null. The pointer leads into the list passed in, so a test
// that reads the chunk keeps the list in a variable; those that pass a temporary only compare the
// result with null.
const PngChunk *Find(const std::vector<PngChunk> &chunks, const std::string &type) {
    for (const PngChunk &chunk : chunks)
        if (chunk.type == type)
            return &chunk;
    return nullptr;
}

// Several kinds of data share one code, EXIF and XMP both using 0xE1, so the start of the data
// tells them apart. The size is checked before the bytes are compared, which keeps a marker
// shorter than the prefix from being read past its end. An empty prefix matches the first marker
// with the code. As with Find, the pointer leads into the caller's list.
const JpegMarker *FindMarker(const std::vector<JpegMarker> &markers, int code,
                             const std::string &prefix) {
    for (const JpegMarker &marker : markers)
        if (marker.code == code && marker.data.size() >= prefix.size() &&
            std::equal(prefix.begin(), prefix.end(), marker.data.begin()))
            return &marker;
    return nullptr;
}

// What libpng will not keep (chunks past its cache, a chunk past the size
// it may take) is left out with a warning naming it, not silently; with
// --strip nothing would have been kept, and nothing is said.
TEST(Metadata, ChunksLeftOutAreWarnedOf) {
    ScratchDirectory dir;
    PngLayout layout = VariedRgbPng(3, 2, 1);
    // 1200 is well past the 1000 named in the expected warning, yet all the chunks that do not fit
    // are to give one line together, not one each.
    for (int i = 0; i < 1200; ++i) {
        const std::string text = "key" + std::to_string(i) + '\0' + "value";
        layout.chunks.push_back({"tEXt", std::vector<uint8_t>(text.begin(), text.end())});
    }
    std::vector<uint8_t> comment = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    // The keyword and its nul, then 17 MiB of text, just over the 16 MiB that the warning names.
    comment.resize(comment.size() + (17u << 20), 'x');
    layout.chunks.push_back({"tEXt", comment});
    WritePng(dir / "in.png", layout);
    const std::string file =
        "rq-sep: " + (dir / "in.png") + ": warning: left out of the metadata: ";
    ProgramResult result = RunRqSep({dir / "in.png", dir / "out.png"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The whole of the error output is compared, so a repeated warning, an extra one or a change
    // in their order fails too.
    EXPECT_EQ(result.err,
              file + "the chunks past the first 1000 (tEXt: no space in chunk cache)\n" + file +
                  "a chunk of more than 16 MiB (tEXt: chunk data is too large)\n");
    result = RunRqSep({"--strip", dir / "in.png", dir / "out.png"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

TEST(Metadata, PngToPngKeepsEveryKeptChunkByteForByteFromFilesAndPipes) {
    ScratchDirectory dir;
    const std::vector<PngChunk> chunks = EveryKeptChunk();
    // The input gets three chunks more than the expected list, which stays as it was; equality
    // below then shows both that the kept ones survive and that these three are gone.
    std::vector<PngChunk> written = chunks;
    // the time of the original's writing is not the output's, and a chunk
    // of a type not kept may speak of the pixels as they were
    written.push_back({"tIME", {0x07, 0xEA, 12, 30, 8, 0, 0}});
    written.push_back({"prVt", {'b', 'e', 'f', 'o', 'r', 'e'}});
    written.push_back({"prVt", {'a', 'f', 't', 'e', 'r'}, true});
    WritePng(dir / "in.png", PngWithChunks(written));

    ProgramResult fromFile = RunRqSep({dir / "in.png", dir / "file.png"});
    ASSERT_EQ(fromFile.exitStatus, 0) << fromFile.err;
    EXPECT_EQ(PngChunksOf(ReadFile(dir / "file.png")), chunks);

    // The same input again through a pipe, which cannot be rewound; the text after the image has
    // to be kept here as well.
    RunOptions piped;
    piped.pipedInput = dir / "in.png";
    ProgramResult fromPipe = RunRqSep({"-", dir / "pipe.png"}, piped);
    ASSERT_EQ(fromPipe.exitStatus, 0) << fromPipe.err;
    EXPECT_EQ(PngChunksOf(ReadFile(dir / "pipe.png")), chunks);
}

TEST(Metadata, JpegToJpegKeepsEveryKeptMarkerByteForByteAndTheDensity) {
    ScratchDirectory dir;
    // The two densities differ so that swapping the axes would show.
    JpegExtras extras{EveryKeptMarker(), true, 1, 300, 150};
    WriteJpegWith(dir / "in.jpg", 16, 16, VariedBytes(3 * 256, 8), 3, extras);

    ProgramResult result = RunRqSep({dir / "in.jpg", dir / "out.jpg"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::vector<JpegMarker> out = JpegMarkersOf(ReadFile(dir / "out.jpg"));
    std::vector<JpegMarker> kept;
    // Picks APP1 to APP15 without APP14, and COM. APP0 is left out because the JFIF marker is
    // checked by itself below; markers such as the quantisation tables belong to the new encoding
    // and are not expected to match.
    for (const JpegMarker &marker : out)
        if (marker.code >= 0xE1 && marker.code <= 0xEF ? marker.code != 0xEE : marker.code == 0xFE)
            kept.push_back(marker);
    EXPECT_EQ(kept, EveryKeptMarker());
    const JpegMarker *jfif = FindMarker(out, 0xE0, "JFIF");
    ASSERT_NE(jfif, nullptr);
    // JFIF data starts with "JFIF" and a nul, then two version bytes, so the unit is at 7 and the
    // two densities at 8 to 11, high byte first: 0x012C is 300.
    EXPECT_EQ(std::vector<uint8_t>(jfif->data.begin() + 7, jfif->data.begin() + 12),
              (std::vector<uint8_t>{1, 0x01, 0x2C, 0, 150}))
        << "unit 1, 300 x 150 per inch";
}

TEST(Metadata, PngToJpegCarriesProfileExifXmpDensityAndComments) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", PngWithChunks(EveryKeptChunk()));
    ProgramResult result = RunRqSep({dir / "in.png", dir / "out.jpg"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::vector<JpegMarker> markers = JpegMarkersOf(ReadFile(dir / "out.jpg"));

    const JpegMarker *exif = FindMarker(markers, 0xE1, std::string("Exif\0\0", 6));
    const JpegMarker *xmp = FindMarker(markers, 0xE1, "http://ns.adobe.com/xap/1.0/");
    // The empty prefix takes the first COM marker, whatever it holds. What becomes of the Author
    // and Title texts is not looked at.
    const JpegMarker *comment = FindMarker(markers, 0xFE, "");
    const JpegMarker *jfif = FindMarker(markers, 0xE0, "JFIF");
    ASSERT_TRUE(exif && xmp && comment && jfif);
    // The 6 and, on the next line, 29 skip the signatures with their nuls; what follows has to
    // equal the PNG chunk's payload, which carries no such signature for EXIF.
    EXPECT_EQ(std::vector<uint8_t>(exif->data.begin() + 6, exif->data.end()), TestExif());
    EXPECT_EQ(std::string(xmp->data.begin() + 29, xmp->data.end()), Xmp);
    EXPECT_EQ(std::string(comment->data.begin(), comment->data.end()), Comment);
    // 11811 per metre is 300 per inch
    EXPECT_EQ(std::vector<uint8_t>(jfif->data.begin() + 7, jfif->data.begin() + 12),
              (std::vector<uint8_t>{1, 0x01, 0x2C, 0x01, 0x2C}));
    EXPECT_EQ(ReadJpeg(dir / "out.jpg").iccProfile, TestIccProfile());
}

TEST(Metadata, JpegToPngCarriesProfileExifXmpDensityAndComments) {
    ScratchDirectory dir;
    // Unit 2 is dots per centimetre, so this test covers the other conversion: times 100 to reach
    // the metre that pHYs uses.
    JpegExtras extras{EveryKeptMarker(), true, 2, 118, 118};
    WriteJpegWith(dir / "in.jpg", 16, 16, VariedBytes(3 * 256, 9), 3, extras);
    ProgramResult result = RunRqSep({dir / "in.jpg", dir / "out.png"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::vector<PngChunk> chunks = PngChunksOf(ReadFile(dir / "out.png"));

    const PngChunk *exif = Find(chunks, "eXIf"), *xmp = Find(chunks, "iTXt");
    const PngChunk *comment = Find(chunks, "tEXt"), *density = Find(chunks, "pHYs");
    ASSERT_TRUE(exif && xmp && comment && density);
    EXPECT_EQ(exif->data, TestExif());
    EXPECT_EQ(xmp->data, Bytes(std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + Xmp));
    EXPECT_EQ(comment->data, Bytes(std::string("Comment\0", 8) + Comment));
    // 118 per centimetre is 11800 per metre
    EXPECT_EQ(density->data, (std::vector<uint8_t>{0, 0, 0x2E, 0x18, 0, 0, 0x2E, 0x18, 1}));
    // The input held this profile in two segments, so equality shows that they were joined in
    // order and without their 14-byte headers.
    EXPECT_EQ(ReadPng(dir / "out.png").iccProfile, LargeProfile());
}

// The output is colour whatever the input was, so a grey image's GRAY
// profile would pair wrongly with it: it is dropped, in every direction.
TEST(Metadata, AGreyProfileIsDroppedForTheColourOutput) {
    ScratchDirectory dir;
    std::vector<PngChunk> grey = {
        {"iCCP", Joined(Bytes(std::string("grey\0\0", 6)), Deflated(GreyProfile()))}};
    WritePng(dir / "grey.png", PngWithChunks(grey, PNG_COLOR_TYPE_GRAY));
    std::vector<uint8_t> profile = GreyProfile();
    // The name with its nul, then segment 1 of 1: this profile is small enough for a single
    // marker.
    std::vector<uint8_t> app2 = Bytes(std::string("ICC_PROFILE\0\1\1", 14));
    app2.insert(app2.end(), profile.begin(), profile.end());
    WriteJpegWith(dir / "grey.jpg", 8, 8, std::vector<uint8_t>(64, 90), 1,
                  JpegExtras{{{0xE2, app2}}});
    // Both inputs go to both formats, as the profile could slip through either when copied within
    // a format or when converted.
    for (const char *input : {"grey.png", "grey.jpg"})
        for (const char *output : {"out.png", "out.jpg"}) {
            ProgramResult result = RunRqSep({dir / input, dir / output});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            std::vector<uint8_t> bytes = ReadFile(dir / output);
            if (std::string(output) == "out.png")
                EXPECT_EQ(Find(PngChunksOf(bytes), "iCCP"), nullptr) << input << " -> " << output;
            else
                EXPECT_EQ(FindMarker(JpegMarkersOf(bytes), 0xE2, "ICC_PROFILE"), nullptr)
                    << input << " -> " << output;
        }
}

TEST(Metadata, ExifTooLargeForAJpegMarkerIsLeftOutWithAWarning) {
    ScratchDirectory dir;
    std::vector<uint8_t> exif = TestExif();
    // A marker has room for 65535 - 2 - 6 = 65527 bytes of EXIF after its length and signature, so
    // 70000 cannot fit. PNG chunks have no such limit, so the input itself is valid.
    exif.resize(70000, 0);
    WritePng(dir / "big-exif.png", PngWithChunks({{"eXIf", exif}}));
    ProgramResult result = RunRqSep({dir / "big-exif.png", dir / "out.jpg"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err,
              "rq-sep: " + dir / "big-exif.png" +
                  ": warning: EXIF of 70000 bytes does not fit a JPEG marker; left out\n");
    // The prefix matters: XMP also uses 0xE1, and only EXIF is meant here.
    EXPECT_EQ(FindMarker(JpegMarkersOf(ReadFile(dir / "out.jpg")), 0xE1, "Exif"), nullptr);
}

// EXIF readers look for their APP1 straight after SOI, so JFIF's APP0 is
// written only where it carries a density or no EXIF asks for the place.
TEST(Metadata, ExifTakesTheFirstMarkerUnlessJfifCarriesADensity) {
    struct OrderCase {
        const char *name;
        std::vector<PngChunk> chunks;
        // Counted from after SOI, which the list of markers does not hold. 0xDB is a quantisation
        // table, so seeing it second shows that no other APP marker came between.
        std::vector<int> leading; // the first markers' codes
    };
    const PngChunk exif = {"eXIf", TestExif()};
    const PngChunk density = {"pHYs", {0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}};
    const OrderCase cases[] = {
        {"EXIF alone: no JFIF", {exif}, {0xE1, 0xDB}},
        {"EXIF and a density: JFIF, then EXIF", {density, exif}, {0xE0, 0xE1}},
        {"no EXIF: JFIF", {}, {0xE0, 0xDB}},
    };
    ScratchDirectory dir;
    for (const OrderCase &c : cases) {
        WritePng(dir / "in.png", PngWithChunks(c.chunks));
        ProgramResult result = RunRqSep({dir / "in.png", dir / "out.jpg"});
        ASSERT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        std::vector<JpegMarker> markers = JpegMarkersOf(ReadFile(dir / "out.jpg"));
        // Stops the test before the loop below would index past the end of a shorter list.
        ASSERT_GE(markers.size(), c.leading.size()) << c.name;
        for (size_t i = 0; i < c.leading.size(); ++i)
            EXPECT_EQ(markers[i].code, c.leading[i]) << c.name << ", marker " << i;
    }
}

// A profile's segments must number 1 to their count, each once and each
// giving the same count; any other set is no profile, and is dropped
// rather than joined into a wrong one.
TEST(Metadata, IccSegmentsThatDisagreeOnTheirCountAreNoProfile) {
    const std::vector<uint8_t> profile = LargeProfile();
    const size_t half = 65519;
    // The flag picks the half of the profile independently of the number written, so a case can
    // misnumber its segments while the data itself is still complete and in order. Only the
    // numbering can then be the reason for dropping it.
    auto segment = [&](int sequence, int count, bool first) {
        std::vector<uint8_t> data = Bytes(std::string("ICC_PROFILE\0", 12));
        data.push_back(static_cast<uint8_t>(sequence));
        data.push_back(static_cast<uint8_t>(count));
        data.insert(data.end(), first ? profile.begin() : profile.begin() + half,
                    first ? profile.begin() + half : profile.end());
        return JpegMarker{0xE2, data};
    };
    struct IccCase {
        const char *name;
        std::vector<JpegMarker> markers;
    };
    // Each case defeats a simpler check. Trusting only the first count, 2, would accept the first
    // case, and trusting only the last the second. The last three have two markers that both say
    // two, so counting markers is not enough: 1 and 3, 1 and 1, or 0 and 1 all lack number 2.
    const IccCase cases[] = {
        {"the second says three", {segment(1, 2, true), segment(2, 3, false)}},
        {"the first says three", {segment(1, 3, true), segment(2, 2, false)}},
        {"one of two", {segment(1, 2, true)}},
        {"numbered past the count", {segment(1, 2, true), segment(3, 2, false)}},
        {"one twice", {segment(1, 2, true), segment(1, 2, false)}},
        {"numbered from zero", {segment(0, 2, true), segment(1, 2, false)}},
    };
    ScratchDirectory dir;
    for (const IccCase &c : cases) {
        WriteJpegWith(dir / "in.jpg", 8, 8, VariedBytes(3 * 64, 4), 3, JpegExtras{c.markers});
        for (const char *output : {"out.png", "out.jpg"}) {
            ProgramResult result = RunRqSep({dir / "in.jpg", dir / output});
            // A broken profile costs only the profile; the image is still toned and the run
            // succeeds.
            ASSERT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
            std::vector<uint8_t> bytes = ReadFile(dir / output);
            if (std::string(output) == "out.png")
                EXPECT_EQ(Find(PngChunksOf(bytes), "iCCP"), nullptr) << c.name;
            else
                EXPECT_EQ(FindMarker(JpegMarkersOf(bytes), 0xE2, "ICC_PROFILE"), nullptr) << c.name;
        }
    }
}

TEST(Metadata, StripWritesNoMetadata) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", PngWithChunks(EveryKeptChunk()));
    WriteJpegWith(dir / "in.jpg", 16, 16, VariedBytes(3 * 256, 8), 3,
                  JpegExtras{EveryKeptMarker(), true, 1, 300, 300});
    for (const char *input : {"in.png", "in.jpg"})
        for (const char *output : {"out.png", "out.jpg"}) {
            ProgramResult result = RunRqSep({"--strip", dir / input, dir / output});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            std::vector<uint8_t> bytes = ReadFile(dir / output);
            if (std::string(output) == "out.png") {
                EXPECT_EQ(PngChunksOf(bytes), std::vector<PngChunk>{}) << input;
            } else {
                std::vector<JpegMarker> markers = JpegMarkersOf(bytes);
                // APP1 covers both EXIF and XMP, APP2 the profile, APP13 the IPTC block and 0xFE
                // the comments.
                for (int code : {0xE1, 0xE2, 0xED, 0xFE})
                    EXPECT_EQ(Without(markers, code).size(), markers.size())
                        << input << ": marker " << std::hex << code;
                // JFIF itself may stay, as it is part of the format and not carried over from the
                // input. Its unit byte, at 7, has to be 0, which means that the two numbers give
                // only the shape of a pixel; the inputs' 300 per inch would have set it to 1.
                const JpegMarker *jfif = FindMarker(markers, 0xE0, "JFIF");
                ASSERT_NE(jfif, nullptr);
                EXPECT_EQ(jfif->data[7], 0) << "no density unit: " << input;
            }
        }
}

// A JPEG has no alpha: the toned colour is shown over the background, as
// the PNG output would look on a page of that colour.
TEST(Metadata, TransparencyIntoJpegIsCompositedOverTheBackground) {
    ScratchDirectory dir;
    // A JPEG is coded in squares of 8, or of 16 where colour is stored at half size. Blocks of 16
    // line up with both, so one alpha's colour does not bleed into the next.
    const uint32_t block = 16;
    const uint8_t alphas[] = {0, 128, 255};
    const uint8_t red = 200, green = 120, blue = 60;
    PngLayout layout{3 * block, block, PNG_COLOR_TYPE_RGB_ALPHA};
    for (uint32_t y = 0; y < block; ++y)
        for (uint32_t x = 0; x < 3 * block; ++x)
            layout.samples.insert(layout.samples.end(), {red, green, blue, alphas[x / block]});
    // x / block steps through the alphas from left to right: columns 0 to 15 are fully
    // transparent, 16 to 31 half, 32 to 47 opaque.
    WritePng(dir / "in.png", layout);
    // Quality 100 keeps the coding loss small enough for the narrow tolerance below.
    ProgramResult result = RunRqSep(
        {"--jpeg-quality", "100", "--background", "#204060", dir / "in.png", dir / "out.jpg"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    // Only the image's colour is toned, before blending; the background is expected exactly as
    // given. Toning after blending would tint it, which the transparent block would show.
    const Bgr toned = ClosedFormSepia({blue, green, red});
    // Blue comes first in Bgr, so #204060 is written back to front.
    const Bgr background = {0x60, 0x40, 0x20};
    Decoded out = ReadJpeg(dir / "out.jpg");
    for (int b = 0; b < 3; ++b) {
        // The first byte of the pixel in the middle of block b, away from its edges. With a width
        // of 48, block 1 gives 3 * (8 * 48 + 16 + 8) = 1224.
        const size_t centre = 3 * ((block / 2) * out.width + b * block + block / 2);
        for (int c = 0; c < 3; ++c) {
            // Adding 127 before dividing rounds to the nearest value. Alpha 0 gives the background
            // exactly and 255 the toned colour. At 128, a toned value of 200 over 96 would give
            // (25600 + 12192 + 127) / 255 = 148.
            const int expected =
                (toned[c] * alphas[b] + background[c] * (255 - alphas[b]) + 127) / 255;
            // JPEG is lossy even at its best quality, through colour conversion and rounding, so a
            // difference of up to 3 is allowed.
            EXPECT_NEAR(out.pixels[centre + c], expected, 3)
                << "alpha " << int{alphas[b]} << ", channel " << c;
        }
    }
}

} // namespace
