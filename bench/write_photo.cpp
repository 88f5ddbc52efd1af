// rq_sep_write_photo WIDTH HEIGHT FILE...: the photo-like image of that
// size written to each FILE, in the format its extension names.
#include "formats/format_registry.h"
#include "photo_like.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Exit status 2 means bad arguments and 1 a failed write. Names are looked up one at a time, so
// files before a failing one stay written.
int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: rq_sep_write_photo WIDTH HEIGHT FILE...\n");
        return 2;
    }
    const long width = std::strtol(argv[1], nullptr, 10),
               height = std::strtol(argv[2], nullptr, 10);
    // strtol gives 0 for text that starts with no number, so the lower bound refuses that too,
    // while 640x passes as 640. The upper bound keeps the casts to int32_t lossless.
    if (width < 1 || height < 1 || width > 65535 || height > 65535) {
        std::fprintf(stderr, "rq_sep_write_photo: sides from 1 to 65535, not %s × %s\n", argv[1],
                     argv[2]);
        return 2;
    }
    const std::vector<uint8_t> pixels =
        PhotoLikePixels(static_cast<int32_t>(width), static_cast<int32_t>(height));
    for (int i = 3; i < argc; ++i) {
        const ImageFormat *format = FormatFromName(argv[i]);
        if (!format) {
            std::fprintf(stderr, "rq_sep_write_photo: no format is named by %s\n", argv[i]);
            return 2;
        }
        const std::vector<uint8_t> bytes = PhotoLikeFile(
            *format, pixels, static_cast<int32_t>(width), static_cast<int32_t>(height));
        FILE *out = std::fopen(argv[i], "wb");
        const bool written = out && !bytes.empty() &&
                             std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        // fclose runs even after a short write, so an opened file is closed on every path; its
        // result counts because buffered bytes may go out only then.
        if (!out || std::fclose(out) != 0 || !written) {
            std::fprintf(stderr, "rq_sep_write_photo: cannot write %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
