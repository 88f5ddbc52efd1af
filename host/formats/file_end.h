// Where a file ends, told from its bytes as they stream past: images one
// after another on a pipe are each handed to their decoder as a file of
// their own, which a decoder reading ahead would otherwise run into.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

class FileEnd {
public:
    virtual ~FileEnd() = default;
    // How many of the count bytes, the file's next, belong to it: all of
    // them until its end is found. Bytes no file of the format could hold
    // hide the end for good, and the decoder says what is wrong with them.
    virtual size_t Take(const uint8_t *bytes, size_t count) = 0;
    bool Ended() const { return ended_; }
    // How many bytes the file's content surely fills, as its headers tell
    // apart from the size they claim: where the input ends before that
    // size, bytes past the content may be other files.
    virtual uint64_t ContentBytes() const { return std::numeric_limits<uint64_t>::max(); }

protected:
    // Of count bytes, those within a stretch of *left more: taken off it.
    static size_t Skipped(uint64_t *left, size_t count) {
        const size_t skipped = static_cast<size_t>(std::min<uint64_t>(*left, count));
        *left -= skipped;
        return skipped;
    }

    bool ended_ = false;
};

// A file whose header says its whole size: the first headerBytes hold it,
// as size reads it from them; 0 for none a file could have.
std::unique_ptr<FileEnd> SizedFileEnd(size_t headerBytes, uint64_t (*size)(const uint8_t *header));
