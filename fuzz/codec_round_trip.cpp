#include "codec_round_trip.h"

#include "files/open_file.h"
#include "formats/image_source.h"
#include "fuzz_plugin.h"
#include "run/file_pipeline.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Small enough that no input spends seconds on one image, large enough
// for every header path.
const uint64_t PixelCap = 1u << 22;
const uint64_t MemoryLimit = 256u << 20;

// A regular file in memory: fstat calls it one, and pread and fseek work on it.
OpenFile FileInMemory(const char *mode) {
    const int fd = memfd_create("fuzz", 0);
    if (fd < 0)
        return nullptr;
    OpenFile file(fdopen(fd, mode));
    if (!file)
        close(fd);
    return file;
}

void Decode(FILE *input, FILE *output, const ImageFormat &format, bool overlapped, int strength) {
    Failure failure{HostError::CannotOpen, ""};
    std::unique_ptr<ImageSource> source = format.openSource(input, PixelCap, &failure);
    if (!source)
        return;
    RunContext run(MemoryLimit, 0);
    run.overlapStages = overlapped;
    const FileEvents events;
    FilePipeline pipeline(run, FuzzPlugin(), events);
    PixelSteps steps;
    steps.strength = strength;
    if (!pipeline.Prepare(std::move(source), format, steps))
        pipeline.Run(output, EncodeSettings{});
}

} // namespace

void CodecRoundTrip(const uint8_t *data, size_t size, const ImageFormat &format) {
    if (size == 0)
        return; // fmemopen takes no empty buffer
    OpenFile stream(fmemopen(const_cast<uint8_t *>(data), size, "rb"));
    OpenFile discard(std::fopen("/dev/null", "wb"));
    OpenFile file = FileInMemory("w+b"), written = FileInMemory("w+b");
    if (!stream || !discard || !file || !written ||
        std::fwrite(data, 1, size, file.get()) != size || std::fflush(file.get()) != 0 ||
        std::fseek(file.get(), 0, SEEK_SET) != 0)
        std::abort();
    // one thread, so that a crash's stack is the input's own
    Decode(stream.get(), discard.get(), format, false, 100);
    // a strength of the input's own, below full, so that inputs differ in it
    Decode(file.get(), written.get(), format, true, static_cast<int>(size % 100));
}
