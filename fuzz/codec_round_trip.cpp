#include "codec_round_trip.h"

#include "formats/codecs.h"
#include "run/filter_file.h"
#include "fuzz_plugin.h"
#include "files/open_file.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Small enough that no input spends seconds on one image, large enough
// for every header path.
const uint64_t PixelCap = 1u << 22;
const uint64_t MemoryLimit = 256u << 20;

} // namespace

void CodecRoundTrip(const uint8_t *data, size_t size, ImageFormat format) {
    if (size == 0)
        return; // fmemopen takes no empty buffer
    OpenFile input(fmemopen(const_cast<uint8_t *>(data), size, "rb"));
    OpenFile output(std::fopen("/dev/null", "wb"));
    if (!input || !output)
        std::abort();

    Failure failure{HostError::CannotOpen, ""};
    std::unique_ptr<ImageSource> source = OpenSourceOf(format, input.get(), PixelCap, &failure);
    if (source)
        FilterImage(FuzzPlugin(), *source, output.get(), format, EncodeSettings{}, MemoryLimit,
                    FileEvents{}, false);
}
