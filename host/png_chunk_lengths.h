// libpng allocates and clears the whole length that a chunk claims before
// it reads the chunk, so a file of a few bytes claiming a 2 GiB text chunk
// costs 2 GiB of memory. The lengths are checked against the file first.
#pragma once

#include "host_error.h"

#include <cstdio>
#include <optional>

// Walks the chunks of the PNG file from its signature on, and fails when
// one claims more bytes than the file has left. Leaves the file where it
// was; files that cannot seek pass unchecked, as do headers that libpng
// itself rejects.
std::optional<Failure> CheckPngChunkLengths(FILE *file);
