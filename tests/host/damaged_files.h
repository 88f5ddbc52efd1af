// Good image files damaged in the ways real files are: cut short, bytes
// flipped, headers that lie about the size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Rewrites a PNG's IHDR dimensions and fixes its CRC, so only the size lies.
std::vector<uint8_t> WithPngSize(std::vector<uint8_t> png, uint32_t width, uint32_t height);

// Rewrites the dimensions in a baseline or progressive JPEG's SOF marker.
std::vector<uint8_t> WithJpegSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height);
// Rewrites the sample precision there, in bits.
std::vector<uint8_t> WithJpegPrecision(std::vector<uint8_t> jpeg, uint8_t bits);

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep);

// count bytes from from on, each changed.
std::vector<uint8_t> Flipped(std::vector<uint8_t> bytes, size_t from, size_t count);

// The signature and header of png, then a text chunk claiming 2 GiB of
// which the file holds three bytes.
std::vector<uint8_t> ClaimingHugeChunk(std::vector<uint8_t> png);

// png with count zTXt chunks after its header, each a megabyte of text
// that compresses to about a kilobyte.
std::vector<uint8_t> WithCompressedTexts(std::vector<uint8_t> png, int count);
