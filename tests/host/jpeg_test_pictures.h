// Pixels of a photo's statistics for the JPEG codec tests, of any number of
// samples a pixel (grey included, which the benchmarks' photo lacks), and
// libjpeg's own serial encode, the reference the host's JPEG code is held to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>

// width by height pixels of components samples each, from seed.
std::vector<uint8_t> PhotoLike(uint32_t width, uint32_t height, int components, unsigned seed);

// pixels, of components samples in space each, as libjpeg encodes them
// with its defaults and then settings.
std::vector<uint8_t> LibjpegEncoded(uint32_t width, uint32_t height, int components,
                                    J_COLOR_SPACE space, const std::vector<uint8_t> &pixels,
                                    const std::function<void(jpeg_compress_struct *)> &settings);
