#include "codec_round_trip.h"

#include "files/open_file.h"
#include "formats/image_source.h"
#include "fuzz_plugin.h"
#include "run/file_pipeline.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Small enough that no input spends seconds on one image, large enough
// for every header path.
const uint64_t PixelCap = 1u << 22;
const uint64_t MemoryLimit = 256u << 20;

} // namespace

void CodecRoundTrip(const uint8_t *data, size_t size, const ImageFormat &format) {
    if (size == 0)
        return; // fmemopen takes no empty buffer
    OpenFile input(fmemopen(const_cast<uint8_t *>(data), size, "rb"));
    OpenFile output(std::fopen("/dev/null", "wb"));
    if (!input || !output)
        std::abort();

    Failure failure{HostError::CannotOpen, ""};
    std::unique_ptr<ImageSource> source = format.openSource(input.get(), PixelCap, &failure);
    if (!source)
        return;
    // one thread, so that a crash's stack is the input's own
    RunContext run(MemoryLimit, 0);
    run.overlapStages = false;
    const FileEvents events;
    FilePipeline pipeline(run, FuzzPlugin(), events);
    if (!pipeline.Prepare(std::move(source), format))
        pipeline.Run(output.get(), EncodeSettings{});
}
