// Dimension checks made once, straight after a header is read and before
// anything is allocated for the image.
#pragma once

#include "values/host_error.h"
#include "formats/image_format.h"

#include <cstdint>
#include <optional>

constexpr uint64_t DefaultPixelCap = uint64_t{1} << 28;

// Fails for empty images, images over pixelCap pixels and widths whose
// plug-in row buffer (3 * width + FilterRowSlack bytes) would not fit in 32 bits.
std::optional<Failure> CheckDimensions(uint64_t width, uint64_t height, uint64_t pixelCap);

// Fails for the pages toned into one file, each within the cap, when they
// hold more than pixelCap pixels together: forty pages of a sixth of the
// cap each cost what one page of all their pixels would.
std::optional<Failure> CheckTotalPixels(int pages, const char *pageNoun, uint64_t pixels,
                                        uint64_t pixelCap);

// Fails, before anything is decoded, for images larger than the output
// format can hold.
std::optional<Failure> CheckOutputDimensions(const ImageFormat &format, uint32_t width,
                                             uint32_t height);
