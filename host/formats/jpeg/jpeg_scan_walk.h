// A walk over a JPEG file's markers before libjpeg reads it, where the
// file can seek: a progressive file of thousands of tiny scans is refused
// before its first scan is decoded, not after hundreds of passes over the
// whole image. Entropy-coded data cannot hold an unescaped marker, so the
// scans are counted without decoding them.
#pragma once

#include <cstdio>

// The scans of the progressive file from its current position on, up to
// more than limit; 0 for a sequential one, -1 where it cannot seek.
// Leaves the file where it was.
int CountJpegScans(FILE *file, int limit);
