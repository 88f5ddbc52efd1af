// Comments between JPEG, which declares no character set, and PNG, whose
// tEXt is Latin-1 and iTXt UTF-8: the text reads the same on both sides,
// a JPEG comment's NULs, which no PNG text holds, parting it into several.
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>

namespace {

std::vector<uint8_t> Bytes(const std::string &text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

const std::string Utf8 = "Saukonp\xC3\xA4\xC3\xA4"; // Saukonpää
const std::string Latin1 = "Saukonp\xE4\xE4";       // the same in Latin-1
const std::string Ascii = "a plain comment";

// The comment chunks of a PNG file, as type and text after the keyword's
// fields; an iTXt's must be uncompressed, with no language.
std::vector<std::pair<std::string, std::string>> PngComments(const std::string &path) {
    std::vector<std::pair<std::string, std::string>> comments;
    for (const PngChunk &chunk : PngChunksOf(ReadFile(path))) {
        const std::string data(chunk.data.begin(), chunk.data.end());
        if (chunk.type == "tEXt" && data.rfind(std::string("Comment\0", 8), 0) == 0)
            comments.emplace_back("tEXt", data.substr(8));
        if (chunk.type == "iTXt" && data.rfind(std::string("Comment\0\0\0\0\0", 12), 0) == 0)
            comments.emplace_back("iTXt", data.substr(12));
    }
    return comments;
}

std::vector<std::string> JpegComments(const std::string &path) {
    std::vector<std::string> comments;
    for (const JpegMarker &marker : JpegMarkersOf(ReadFile(path)))
        if (marker.code == 0xFE)
            comments.emplace_back(marker.data.begin(), marker.data.end());
    return comments;
}

TEST(CommentText, AJpegCommentIsUtf8WhereValidElseLatin1) {
    ScratchDirectory dir;
    const struct {
        const char *name;
        std::string comment;
        std::vector<std::pair<std::string, std::string>> png;
    } cases[] = {
        {"UTF-8", Utf8, {{"iTXt", Utf8}}},
        {"Latin-1", Latin1, {{"iTXt", Utf8}}},
        {"ASCII", Ascii, {{"tEXt", Ascii}}},
        // an overlong '/' is no UTF-8: the two bytes are read as Latin-1's À and ¯
        {"overlong UTF-8", "\xC0\xAF", {{"iTXt", "\xC3\x80\xC2\xAF"}}},
        {"three-byte overlong UTF-8", "\xE0\x80\xAF", {{"iTXt", "\xC3\xA0\xC2\x80\xC2\xAF"}}},
        {"a UTF-16 surrogate", "\xED\xA0\x80", {{"iTXt", "\xC3\xAD\xC2\xA0\xC2\x80"}}},
        {"truncated UTF-8", "p\xC3", {{"iTXt", "p\xC3\x83"}}},
        {"a NUL within", std::string("first\0second", 12), {{"tEXt", "first"}, {"tEXt", "second"}}},
        {"a C string's last NUL", std::string("ended\0", 6), {{"tEXt", "ended"}}},
        {"NULs alone", std::string("\0\0", 2), {{"tEXt", ""}}},
    };
    for (const auto &c : cases) {
        WriteJpegWith(dir / "in.jpg", 8, 8, VariedBytes(3 * 64, 61), 3,
                      JpegExtras{{{0xFE, Bytes(c.comment)}}});
        ProgramResult result = RunRqSep({dir / "in.jpg", dir / "out.png"});
        ASSERT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        EXPECT_EQ(PngComments(dir / "out.png"), c.png) << c.name;
    }
}

TEST(CommentText, APngCommentBecomesUtf8InAJpeg) {
    ScratchDirectory dir;
    const struct {
        const char *name;
        PngChunk chunk;
    } cases[] = {
        {"Latin-1 tEXt", {"tEXt", Bytes(std::string("Comment\0", 8) + Latin1)}},
        {"UTF-8 iTXt", {"iTXt", Bytes(std::string("Comment\0\0\0\0\0", 12) + Utf8)}},
    };
    for (const auto &c : cases) {
        PngLayout layout{4, 4, PNG_COLOR_TYPE_RGB};
        layout.samples.assign(48, 77);
        layout.chunks = {c.chunk};
        WritePng(dir / "in.png", layout);
        ProgramResult result = RunRqSep({dir / "in.png", dir / "out.jpg"});
        ASSERT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        EXPECT_EQ(JpegComments(dir / "out.jpg"), std::vector<std::string>{Utf8}) << c.name;
    }
}

} // namespace
