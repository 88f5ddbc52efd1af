// The host's PNG decoder and libpng alone on the same bytes: the same
// pixels, or the same kind of failure.
#include "fuzz_target.h"
#include "png_decoders.h"

namespace {

const uint64_t PixelCap = 1u << 22;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ComparePngDecoders(data, size, PixelCap);
    return 0;
}
