#include "codec_round_trip.h"

#include "files/open_file.h"
#include "formats/image_source.h"
#include "fuzz_plugin.h"
#include "run/pipeline/image_pipeline.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Small enough that no input spends seconds on one image, large enough
// for every header path.
const uint64_t PixelCap = 1u << 22;
const uint64_t MemoryLimit = 256u << 20;

// A regular file in memory: fstat calls it one, and pread and fseek work on it.
OpenFile FileInMemory() {
    const int fd = memfd_create("fuzz", 0);
    if (fd < 0)
        std::abort();
    OpenFile file(fdopen(fd, "w+b"));
    if (!file)
        std::abort();
    return file;
}

std::vector<uint8_t> Contents(FILE *file) {
    std::vector<uint8_t> bytes;
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0)
        std::abort();
    uint8_t buffer[4096];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + count);
    return bytes;
}

struct Output {
    std::vector<uint8_t> bytes;
    uint64_t metadataBytes;
    std::vector<uint8_t> iccProfile;
};

// The file written, when the image decoded and encoded whole.
std::optional<Output> Filter(FILE *input, const ImageFormat &format, bool overlapped,
                             int strength) {
    Failure failure{HostError::CannotOpen, ""};
    std::unique_ptr<ImageSource> source =
        format.openSource(input, DecodeLimits{PixelCap}, &failure);
    if (!source)
        return std::nullopt;
    RunContext run(MemoryLimit, 0);
    run.overlapStages = overlapped;
    const FileEvents events;
    ImagePipeline pipeline(run, FuzzPlugin(), events);
    PixelSteps steps;
    steps.strength = strength;
    OpenFile output = FileInMemory();
    if (pipeline.Prepare(std::move(source), format, steps) ||
        pipeline.Run(output.get(), EncodeSettings{}))
        return std::nullopt;
    const ImageMetadata &metadata = pipeline.Source().Metadata();
    return Output{Contents(output.get()), MetadataBytes(metadata), metadata.iccProfile};
}

} // namespace

void CodecRoundTrip(const uint8_t *data, size_t size, const ImageFormat &format) {
    if (size == 0)
        return; // fmemopen takes no empty buffer
    OpenFile stream(fmemopen(const_cast<uint8_t *>(data), size, "rb"));
    OpenFile file = FileInMemory();
    if (!stream || std::fwrite(data, 1, size, file.get()) != size || std::fflush(file.get()) != 0 ||
        std::fseek(file.get(), 0, SEEK_SET) != 0)
        std::abort();
    const int strength = static_cast<int>(size % 101);
    // one thread, so that a crash's stack is the input's own
    const std::optional<Output> streamed = Filter(stream.get(), format, false, strength);
    const std::optional<Output> positioned = Filter(file.get(), format, true, strength);
    // a decoder may reach less of the metadata from a stream, a BMP's profile past its pixels
    if (streamed && positioned && streamed->metadataBytes == positioned->metadataBytes &&
        streamed->iccProfile == positioned->iccProfile && streamed->bytes != positioned->bytes) {
        std::fprintf(stderr, "%s: the file read from a stream and in place encode differently\n",
                     format.name);
        std::abort();
    }
}
