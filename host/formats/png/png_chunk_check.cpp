/*
 * Decides from a chunk's type and bytes whether its layout is sound, without decompressing
 * anything or judging text. Fixed layouts are checked by size and by the values allowed in them.
 * Those that begin with a keyword go through FieldEnd, whose result is the index of the closing
 * NUL, or data.size() for failure. Sizes are tested before the bytes they cover are read.
 */
#include "formats/png/png_chunk_check.h"

#include "formats/byte_order.h"
#include "formats/png/png_metadata.h"

#include <algorithm>
#include <cstring>

namespace {

// Where a NUL ends the field starting at from, which must hold between
// least and most bytes before it; end when there is none.
size_t FieldEnd(const std::vector<uint8_t> &data, size_t from, size_t least, size_t most) {
    // from may equal data.size(): the search then finds nothing and the field counts as unended.
    if (from > data.size())
        return data.size();
    const auto start = data.begin() + static_cast<ptrdiff_t>(from);
    const auto nul = std::find(start, data.end(), 0);
    const size_t length = static_cast<size_t>(nul - start);
    if (nul == data.end() || length < least || length > most)
        return data.size();
    return from + length;
}

// PNG allows keywords of 1 to 79 bytes; for "Title" and its NUL this gives 5.
size_t KeywordEnd(const std::vector<uint8_t> &data) { return FieldEnd(data, 0, 1, 79); }

bool WellFormedText(uint32_t type, const std::vector<uint8_t> &data) {
    const size_t keyword = KeywordEnd(data);
    if (keyword == data.size())
        return false;
    if (type == PngChunkType("tEXt"))
        return true;
    if (type == PngChunkType("zTXt"))
        return data.size() > keyword + 1 && data[keyword + 1] == 0;
    // iTXt: compression flag and method, then language and translation
    if (data.size() < keyword + 3 || data[keyword + 1] > 1 || data[keyword + 2] != 0)
        return false;
    // Both fields may be empty, but each needs its NUL. With the keyword's NUL at 5, the flag is
    // at 6, the method at 7 and the language starts at 8.
    const size_t language = FieldEnd(data, keyword + 3, 0, data.size());
    return language < data.size() && FieldEnd(data, language + 1, 0, data.size()) < data.size();
}

} // namespace

bool WellFormedPngChunk(uint32_t type, const std::vector<uint8_t> &data) {
    const size_t size = data.size();
    if (type == PngChunkType("gAMA"))
        return size == 4 && BigEndian32(data.data()) != 0;
    if (type == PngChunkType("cHRM"))
        return size == 32;
    if (type == PngChunkType("sRGB"))
        return size == 1 && data[0] <= 3;
    if (type == PngChunkType("cICP"))
        return size == 4;
    if (type == PngChunkType("pHYs"))
        return size == 9 && data[8] <= 1;
    if (type == PngChunkType("iCCP")) {
        const size_t keyword = KeywordEnd(data);
        // At least one byte of profile must follow the method byte.
        return keyword < size && size > keyword + 2 && data[keyword + 1] == 0;
    }
    // Eight bytes are a TIFF header. memcmp is used because the marks contain a NUL.
    if (type == PngChunkType("eXIf"))
        return size >= 8 && (std::memcmp(data.data(), "MM\0*", 4) == 0 ||
                             std::memcmp(data.data(), "II*\0", 4) == 0);
    if (type == PngChunkType("tEXt") || type == PngChunkType("zTXt") ||
        type == PngChunkType("iTXt"))
        return WellFormedText(type, data);
    // Types without a rule here pass, so true does not mean the type is known.
    return true;
}
