// Raw deflate data for one piece of a longer stream. libdeflate compresses
// about twice as fast as zlib for the same size, but only whole streams:
// its last block is marked final. For every piece but the stream's last, that mark is taken
// off and an empty stored block follows, bringing the data to a byte
// boundary as zlib's sync flush does, so the next piece can simply follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_compressor;

// Appends data's compressed bytes to out; false if that failed.
bool DeflatePiece(libdeflate_compressor *compressor, const uint8_t *data, size_t size,
                  bool lastOfStream, std::vector<uint8_t> *out);
