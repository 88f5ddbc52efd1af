// The image data of a PNG file inflated with ISA-L, straight from the
// file: the IDAT chunks one after another, each chunk's CRC checked. It
// reports anything but a plain, intact stream, so that libpng may judge
// such a file as it always has.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

struct inflate_state;

// True for the two bytes that begin a zlib stream that libpng inflates
// with no more than ISA-L does: deflate, a window of 32 KiB at most, no
// preset dictionary.
bool PlainZlibHeader(const uint8_t header[2]);

class IdatInflater {
public:
    // file: in the first IDAT chunk, of length bytes, just after the
    // zlib header.
    IdatInflater(FILE *file, uint32_t length, const uint8_t zlibHeader[2]);
    ~IdatInflater();

    // Inflates exactly size bytes into out; false where the stream, its
    // chunks or the file are not what a plain file holds there.
    bool Inflate(uint8_t *out, size_t size);
    // After the last byte of the image: true when the stream ends there,
    // with its Adler-32 right, and with it the image data, the header of the
    // chunk that follows going into next.
    bool Finish(std::array<uint8_t, 8> *next);

private:
    bool Refill();
    bool NextChunk();

    FILE *file_;
    uint32_t left_; // of the current chunk's data, in the file
    uint32_t crc_;
    bool lastChunk_ = false;
    std::array<uint8_t, 8> next_{};
    std::vector<uint8_t> input_;
    std::unique_ptr<inflate_state> state_;
};
