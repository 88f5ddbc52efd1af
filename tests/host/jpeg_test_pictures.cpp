/*
 * Makes repeatable test pixels and encodes pixels in memory through libjpeg. The pixels are sine
 * and cosine waves with noise from a seeded generator, so equal arguments give equal pictures. The
 * encoder takes rows of interleaved samples, the layout the generator fills, and lets its caller
 * adjust libjpeg's parameters before compression starts.
 */
#include "jpeg_test_pictures.h"

#include <cmath>
#include <cstdlib>

std::vector<uint8_t> PhotoLike(uint32_t width, uint32_t height, int components, unsigned seed) {
    std::vector<uint8_t> pixels(size_t{width} * height * static_cast<size_t>(components));
    size_t i = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                seed = seed * 1664525u + 1013904223u;
                // The waves span 8 to 248 and the top six bits of seed add -32 to 31, so a sum can
                // reach -24 or 279 and is clamped before the cast.
                const double base = 128 + 70 * std::sin(x / (23.0 + 7 * c)) +
                                    50 * std::cos(y / (17.0 + 5 * c)) +
                                    static_cast<int>(seed >> 26) - 32;
                pixels[i++] = static_cast<uint8_t>(std::fmax(0, std::fmin(255, base)));
            }
    return pixels;
}

std::vector<uint8_t> LibjpegEncoded(uint32_t width, uint32_t height, int components,
                                    J_COLOR_SPACE space, const std::vector<uint8_t> &pixels,
                                    const std::function<void(jpeg_compress_struct *)> &settings) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = space;
    // The defaults depend on in_color_space, so it is set first; settings runs after them, or they
    // would undo its changes.
    jpeg_set_defaults(&info);
    settings(&info);
    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = size_t{width} * static_cast<size_t>(components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[info.next_scanline * rowBytes]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_finish_compress has by now stored the final buffer and size. libjpeg allocated that
    // buffer with malloc, and it outlives the destroyed compressor, so it is copied and freed
    // here.
    std::vector<uint8_t> jpeg(bytes, bytes + size);
    std::free(bytes);
    return jpeg;
}
