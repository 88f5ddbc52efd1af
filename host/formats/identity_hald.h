// The identity Hald CLUT of a level, made rather than read: an image of
// level^3 x level^3 pixels holding a cube of level^2 steps a channel, red
// running fastest, then green, then blue, each step c of n = level^2 the
// value c * 255 / (n - 1) rounded to nearest. Toned, it is the filter as a
// lookup table for any tool that takes one (ImageMagick's -hald-clut,
// ffmpeg's haldclut). Level 16 is every 24-bit colour once, each its own
// step, so a table of that level is exact for every colour; any other level
// holds the filter's colours at its steps alone and leaves the colours
// between them to the tool's interpolation.
#pragma once

#include "formats/image_source.h"

#include <memory>

constexpr int SmallestHaldLevel = 2, LargestHaldLevel = 16;

// level from SmallestHaldLevel to LargestHaldLevel.
std::unique_ptr<ImageSource> IdentityHaldSource(int level);
