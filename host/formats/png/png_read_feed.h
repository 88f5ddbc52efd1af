// The bytes libpng reads: the file's, after any put before them. It tells
// the one read that is the first IDAT chunk's header, where the image data
// begins, by following the chunks' lengths up to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class PngReadFeed {
public:
    explicit PngReadFeed(FILE *file) : file_(file) {}

    // False when the file ends or fails first.
    bool Read(uint8_t *data, size_t length);
    // Whether the read just done was the first IDAT chunk's header.
    bool ReadFirstIdatHeader() const { return firstIdat_; }
    void PutBefore(const uint8_t *bytes, size_t size);

private:
    FILE *file_;
    std::vector<uint8_t> before_;
    size_t beforeAt_ = 0;
    uint64_t offset_ = 0, nextChunk_ = 8; // after the signature
    bool idatSeen_ = false, firstIdat_ = false;
};
