#include "formats/png/png_metadata.h"

#include "formats/byte_order.h"
#include "formats/exif/exif_orientation.h"
#include "formats/png/png_chunk_check.h"
#include "formats/png/png_format.h"
#include "formats/png/zlib_data.h"
#include "formats/text_encoding.h"

#include <algorithm>
#include <cstring>

namespace {

// What the texts of one image may inflate to in all: an XMP packet and its
// comments are far smaller, and a small file of many compressed texts must
// not cost gigabytes. Texts past it are still copied into a PNG output.
constexpr size_t MaxInflatedTexts = 4u << 20;
constexpr size_t MaxInflatedProfile = 16u << 20;

const char XmpKeyword[] = "XML:com.adobe.xmp";
const char CommentKeyword[] = "Comment";

void AppendBigEndian32(std::vector<uint8_t> &bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// A keyword's end: the NUL after 1 to 79 bytes.
const uint8_t *KeywordEnd(const std::vector<uint8_t> &data) {
    auto end = std::find(data.begin(), data.begin() + std::min<size_t>(data.size(), 80), 0);
    return end == data.end() || end == data.begin() ? nullptr : &*end;
}

bool HasKeyword(const std::vector<uint8_t> &data, const char *keyword) {
    const size_t length = std::strlen(keyword);
    return data.size() > length && std::memcmp(data.data(), keyword, length) == 0 &&
           data[length] == 0;
}

std::optional<std::vector<uint8_t>> Bounded(const uint8_t *from, const uint8_t *to,
                                            size_t maxBytes) {
    if (static_cast<size_t>(to - from) > maxBytes)
        return std::nullopt;
    return std::vector<uint8_t>(from, to);
}

// The text of a tEXt, zTXt or iTXt chunk, inflated where it is compressed,
// if it is no longer than maxBytes.
std::optional<std::vector<uint8_t>> TextOf(uint32_t type, const std::vector<uint8_t> &data,
                                           size_t maxBytes) {
    const uint8_t *at = KeywordEnd(data);
    if (!at)
        return std::nullopt;
    const uint8_t *end = data.data() + data.size();
    ++at;
    if (type == PngChunkType("tEXt"))
        return Bounded(at, end, maxBytes);
    if (type == PngChunkType("zTXt"))
        return at < end && *at == 0 ? Inflate(at + 1, static_cast<size_t>(end - at - 1), maxBytes)
                                    : std::nullopt;
    // iTXt: compression flag and method, language tag, translated keyword
    if (end - at < 2)
        return std::nullopt;
    const bool compressed = at[0] != 0;
    at += 2;
    for (int field = 0; field < 2; ++field) {
        at = std::find(at, end, 0);
        if (at == end)
            return std::nullopt;
        ++at;
    }
    if (!compressed)
        return Bounded(at, end, maxBytes);
    return Inflate(at, static_cast<size_t>(end - at), maxBytes);
}

// A text holds no NUL: a comment that does (a JPEG's may) goes as the
// texts between them, a C string's last NUL with nothing after it.
std::vector<std::vector<uint8_t>> SplitAtNuls(const std::vector<uint8_t> &comment) {
    std::vector<std::vector<uint8_t>> texts;
    auto from = comment.begin();
    for (auto nul = std::find(from, comment.end(), 0); nul != comment.end();
         from = nul + 1, nul = std::find(from, comment.end(), 0))
        if (nul != from)
            texts.emplace_back(from, nul);
    if (from != comment.end() || texts.empty())
        texts.emplace_back(from, comment.end());
    return texts;
}

std::string TypeName(uint32_t type) {
    return {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
            static_cast<char>(type >> 8), static_cast<char>(type)};
}

MetadataRecord Chunk(const char *type, std::vector<uint8_t> data) {
    return MetadataRecord{PngChunkType(type), std::move(data), false};
}

std::vector<uint8_t> Bytes(const char *text, size_t length) {
    return std::vector<uint8_t>(text, text + length);
}

} // namespace

// Colour space, chromaticities, gamma, the ICC profile, resolution, EXIF and
// texts (XMP among them). tIME is left out: the output is written now.
const unsigned char KeptPngChunks[] = "gAMA\0cHRM\0sRGB\0cICP\0iCCP\0pHYs\0eXIf\0tEXt\0zTXt\0iTXt";
const int KeptPngChunkCount = 10;

bool IsKeptPngChunk(const unsigned char *type) {
    for (int i = 0; i < KeptPngChunkCount; ++i)
        if (std::memcmp(type, KeptPngChunks + 5 * i, 4) == 0)
            return true;
    return false;
}

uint32_t PngChunkType(const char *name) {
    return BigEndian32(reinterpret_cast<const uint8_t *>(name));
}

void ParsePngRecords(ImageMetadata *metadata, bool greyPixels) {
    std::vector<MetadataRecord> records = std::move(metadata->records);
    std::vector<std::string> leftOut = std::move(metadata->leftOut); // parsing starts afresh
    *metadata = ImageMetadata{};
    metadata->leftOut = std::move(leftOut);
    metadata->origin = &PngFormat;
    // the keywords' texts apart, so that they never take a comment's or XMP's room
    size_t textBytesLeft = MaxInflatedTexts, keywordBytesLeft = MaxInflatedTexts;
    bool seenProfile = false;
    for (MetadataRecord &record : records) {
        const uint32_t type = record.type;
        if (!WellFormedPngChunk(type, record.data)) {
            metadata->leftOut.push_back("a malformed " + TypeName(type) + " chunk");
            continue;
        }
        if (type == PngChunkType("iCCP")) {
            if (seenProfile)
                continue; // PNG allows one: a second could only cost memory
            seenProfile = true;
            const uint8_t *at = KeywordEnd(record.data);
            const uint8_t *end = record.data.data() + record.data.size();
            std::optional<std::vector<uint8_t>> profile;
            if (at && end - at > 2 && at[1] == 0)
                profile = Inflate(at + 2, static_cast<size_t>(end - at - 2), MaxInflatedProfile);
            if (!profile) {
                metadata->leftOut.push_back("the ICC profile, unreadable or inflating past " +
                                            std::to_string(MaxInflatedProfile >> 20) + " MiB");
                continue;
            }
            const bool colour = IsRgbProfile(*profile);
            PlaceProfile(metadata, std::move(*profile), greyPixels);
            if (!colour)
                continue; // not for the colour output: the chunk goes with it
        } else if (type == PngChunkType("eXIf")) {
            metadata->exif = record.data;
            metadata->orientation = ExifOrientation(metadata->exif);
        } else if (type == PngChunkType("pHYs") && record.data.size() == 9) {
            metadata->density =
                Density{record.data[8] == 1 ? Density::PerMetre : Density::AspectOnly,
                        BigEndian32(record.data.data()), BigEndian32(record.data.data() + 4)};
        } else if (type == PngChunkType("tEXt") || type == PngChunkType("zTXt") ||
                   type == PngChunkType("iTXt")) {
            const bool xmp = type == PngChunkType("iTXt") && HasKeyword(record.data, XmpKeyword);
            const std::string keyword(reinterpret_cast<const char *>(record.data.data()),
                                      reinterpret_cast<const char *>(KeywordEnd(record.data)));
            const bool ownKeyword = !xmp && keyword != CommentKeyword;
            size_t &bytesLeft = ownKeyword ? keywordBytesLeft : textBytesLeft;
            std::optional<std::vector<uint8_t>> text = TextOf(type, record.data, bytesLeft);
            if (!text) {
                metadata->originOnly.push_back(
                    "the " + TypeName(type) + " text " + keyword + ", unreadable or past the " +
                    std::to_string(MaxInflatedTexts >> 20) + " MiB of texts read");
            } else {
                bytesLeft -= text->size();
                // only iTXt is UTF-8: tEXt and zTXt are Latin-1
                if (type != PngChunkType("iTXt"))
                    text = Latin1ToUtf8(*text);
                if (xmp)
                    metadata->xmp = std::move(*text);
                else if (ownKeyword)
                    metadata->texts.push_back({keyword, std::move(*text)});
                else
                    metadata->comments.push_back(std::move(*text));
            }
        }
        metadata->records.push_back(std::move(record));
    }
}

std::vector<MetadataRecord> PngOwnRecords(const ImageMetadata &metadata) {
    std::vector<MetadataRecord> chunks = metadata.records;
    for (MetadataRecord &chunk : chunks)
        if (chunk.type == PngChunkType("eXIf"))
            chunk.data = ExifToWrite(metadata);
    return chunks;
}

std::vector<MetadataRecord> PngRecordsOf(const ImageMetadata &metadata) {
    std::vector<MetadataRecord> chunks;
    if (!metadata.iccProfile.empty()) {
        std::vector<uint8_t> data = Bytes("ICC Profile\0", 13); // name, NUL, method 0
        std::vector<uint8_t> compressed = Deflate(metadata.iccProfile);
        data.insert(data.end(), compressed.begin(), compressed.end());
        chunks.push_back(Chunk("iCCP", std::move(data)));
    }
    if (std::vector<uint8_t> exif = ExifToWrite(metadata); !exif.empty())
        chunks.push_back(Chunk("eXIf", std::move(exif)));
    if (metadata.density) {
        const Density &density = *metadata.density;
        std::vector<uint8_t> data;
        AppendBigEndian32(data, PerMetre(density, density.x));
        AppendBigEndian32(data, PerMetre(density, density.y));
        data.push_back(density.unit == Density::AspectOnly ? 0 : 1);
        chunks.push_back(Chunk("pHYs", std::move(data)));
    }
    if (!metadata.xmp.empty()) {
        // keyword, NUL, uncompressed (0, 0), no language, no translation
        std::vector<uint8_t> data = Bytes("XML:com.adobe.xmp\0\0\0\0\0", 22);
        data.insert(data.end(), metadata.xmp.begin(), metadata.xmp.end());
        chunks.push_back(Chunk("iTXt", std::move(data)));
    }
    for (const std::vector<uint8_t> &comment : metadata.comments)
        for (const std::vector<uint8_t> &text : SplitAtNuls(comment)) {
            // ASCII reads the same as Latin-1; anything else needs iTXt's
            // UTF-8, uncompressed, with no language and no translated keyword
            const bool ascii = IsAscii(text);
            std::vector<uint8_t> data = ascii ? Bytes("Comment", 8) : Bytes("Comment\0\0\0\0", 12);
            data.insert(data.end(), text.begin(), text.end());
            chunks.push_back(Chunk(ascii ? "tEXt" : "iTXt", std::move(data)));
        }
    return chunks;
}

void RecordPngProfile(ImageMetadata *metadata) {
    std::vector<MetadataRecord> &records = metadata->records;
    const uint32_t colour[] = {PngChunkType("gAMA"), PngChunkType("cHRM"), PngChunkType("sRGB"),
                               PngChunkType("cICP"), PngChunkType("iCCP")};
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const MetadataRecord &record) {
                                     return std::find(std::begin(colour), std::end(colour),
                                                      record.type) != std::end(colour);
                                 }),
                  records.end());
    ImageMetadata profileOnly;
    profileOnly.iccProfile = metadata->iccProfile;
    const std::vector<MetadataRecord> chunks = PngRecordsOf(profileOnly);
    records.insert(records.begin(), chunks.begin(), chunks.end());
}
