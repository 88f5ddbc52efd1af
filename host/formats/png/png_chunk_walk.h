// A walk over a PNG file's chunks before libpng reads it, where the file
// can seek. libpng allocates and clears the whole length that a chunk
// claims before it reads the chunk, so a file of a few bytes claiming a
// 2 GiB text chunk costs 2 GiB of memory: the lengths are checked against
// the file first. And the metadata chunks that follow the image data are
// gathered, so that an output written before the image is read can carry
// them, once what comes before the image has taken its share of the
// metadata a file keeps.
#pragma once

#include "values/host_error.h"
#include "formats/image_metadata.h"
#include "formats/metadata_allowance.h"

#include <cstdio>
#include <optional>
#include <vector>

struct PngChunkWalk {
    struct Place {
        uint32_t type;
        long dataAt;
        uint32_t length;
    };
    bool walked = false;           // false where the file cannot seek
    std::vector<Place> afterImage; // the kept chunks after the image data
};

// Walks the chunks of the PNG file from its signature on, and fails when
// one claims more bytes than the file has left. Leaves the file where it
// was; files that cannot seek pass unwalked, as do headers that libpng
// itself rejects.
std::optional<Failure> WalkPngChunks(FILE *file, PngChunkWalk *walk);

// The chunks found after the image data that the allowance keeps, read,
// their CRCs unchecked (libpng checks only what it reads itself). Leaves
// the file where it was.
std::vector<MetadataRecord> ReadGatheredChunks(FILE *file, const PngChunkWalk &walk,
                                               MetadataAllowance *allowance);
