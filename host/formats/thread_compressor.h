// This thread's libdeflate compressor for a level, kept: a compressor is
// hundreds of KiB of match-finder tables, too much to allocate for every
// strip.
#pragma once

struct libdeflate_compressor;

// nullptr when it cannot be made.
libdeflate_compressor *ThreadCompressor(int level);
