// Arbitrary pixels and metadata written through every format's encoder and
// read back by the same format's decoder: the file must decode to the same
// shape, and to the same pixels wherever the encoding is lossless. Most
// images are small; a flag with a height byte of 0 makes one a few pixels
// wide and over 2^18 tall, so that encoders which gather rows into blocks
// of a MiB write several, the last one short. A format that cannot hold
// the size is left out.
#include "fuzz_target.h"

#include "files/open_file.h"
#include "formats/image_limits.h"
#include "formats/format_registry.h"
#include "formats/image_metadata.h"
#include "formats/image_sink.h"
#include "formats/image_source.h"
#include "threads/worker_pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes bytes off the front of the input, zeros once it runs out.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::vector<uint8_t> Bytes(size_t count) {
        std::vector<uint8_t> bytes;
        while (count-- > 0 && at_ < size_)
            bytes.push_back(data_[at_++]);
        return bytes;
    }

private:
    const uint8_t *data_;
    size_t size_, at_ = 0;
};

struct Image {
    ImageShape shape;
    std::vector<uint8_t> pixels;
    ImageMetadata metadata;
    EncodeSettings settings;
};

Image ImageOf(Input &input) {
    Image image;
    const uint8_t flags = input.Byte();
    const int32_t width = input.Byte(), height = input.Byte();
    if (flags & 128 && height == 0) {
        const int32_t extra = input.Byte() << 10 | input.Byte();
        image.shape = {1 + width % 3, (1 << 18) + extra, flags & 1 ? 4 : 3};
    } else {
        image.shape = {1 + width % 48, 1 + height % 48, flags & 1 ? 4 : 3};
    }
    image.settings.strip = flags & 2;
    image.settings.webpLossless = flags & 4;
    image.settings.jpegQuality = 1 + input.Byte() % 100;
    image.settings.webpQuality = input.Byte() % 101;
    image.settings.pngCompression = input.Byte() % 13;
    if (flags & 8)
        image.metadata.exif = input.Bytes(input.Byte());
    if (flags & 16)
        image.metadata.xmp = input.Bytes(input.Byte());
    if (flags & 32)
        image.metadata.comments.push_back(input.Bytes(input.Byte()));
    if (flags & 64)
        image.metadata.density = Density{static_cast<Density::Unit>(input.Byte() % 4),
                                         1u + input.Byte(), 1u + input.Byte()};
    const size_t bytes = static_cast<size_t>(image.shape.width) *
                         static_cast<size_t>(image.shape.height) *
                         static_cast<size_t>(image.shape.channels);
    image.pixels = input.Bytes(bytes);
    // Past the input, bytes that differ from row to row with no period, so
    // that a row written in another's place shows, however far it moved.
    for (size_t i = image.pixels.size(); i < bytes; ++i)
        image.pixels.push_back(static_cast<uint8_t>((i * 2654435761u) >> 24));
    return image;
}

[[noreturn]] void Fail(const ImageFormat &format, const std::string &what) {
    std::fprintf(stderr, "%s: %s\n", format.name, what.c_str());
    std::abort();
}

bool Lossless(const ImageFormat &format, const EncodeSettings &settings) {
    const std::string name = format.name;
    return name == "PNG" || name == "BMP" || name == "TIFF" ||
           (name == "WebP" && settings.webpLossless);
}

bool Opaque(const Image &image) {
    if (image.shape.channels != 4)
        return false;
    for (size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] != 255)
            return false;
    return true;
}

// The read row's channels, each pixel's, as written.
bool SameRow(const uint8_t *read, int readChannels, const uint8_t *written,
             const ImageShape &shape) {
    const auto readStep = static_cast<size_t>(readChannels);
    const auto writtenStep = static_cast<size_t>(shape.channels);
    for (int32_t x = 0; x < shape.width; ++x, read += readStep, written += writtenStep)
        if (std::memcmp(read, written, readStep) != 0)
            return false;
    return true;
}

void RoundTrip(const Image &image, const ImageFormat &format, WorkerPool &pool) {
    if (CheckOutputDimensions(format, static_cast<uint32_t>(image.shape.width),
                              static_cast<uint32_t>(image.shape.height)))
        return;
    OpenFile file(std::tmpfile());
    if (!file)
        std::abort();
    std::vector<std::string> warnings;
    Failure failure{HostError::CannotWrite, ""};
    std::unique_ptr<ImageSink> sink = format.openSink(file.get(), image.shape, image.metadata,
                                                      image.settings, pool, &warnings, &failure);
    if (!sink)
        Fail(format, "no encoder: " + failure.Message());
    const size_t rowBytes =
        static_cast<size_t>(image.shape.width) * static_cast<size_t>(image.shape.channels);
    for (int32_t y = 0; y < image.shape.height; ++y)
        if (auto failed = sink->WriteRow(image.pixels.data() + rowBytes * static_cast<size_t>(y)))
            Fail(format, "row " + std::to_string(y) + ": " + failed->Message());
    if (auto failed = sink->Finish(image.metadata))
        Fail(format, "finishing: " + failed->Message());
    sink.reset();
    if (std::fflush(file.get()) != 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        std::abort();

    std::unique_ptr<ImageSource> source =
        format.openSource(file.get(), DecodeLimits{1u << 22}, &failure);
    if (!source)
        Fail(format, "unreadable: " + failure.Message());
    // libwebp leaves out an alpha channel that is opaque throughout
    const std::string name = format.name;
    const bool alphaKept =
        image.shape.channels == 4 && name != "JPEG" && !(name == "WebP" && Opaque(image));
    if (source->Width() != image.shape.width || source->Height() != image.shape.height ||
        source->Channels() != (alphaKept ? 4 : 3))
        Fail(format, "read back in another shape");
    if (auto failed = source->Start(256u << 20))
        Fail(format, "starting: " + failed->Message());
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < image.shape.height; ++y) {
        if (auto failed = source->ReadRow(row.data()))
            Fail(format, "reading row " + std::to_string(y) + ": " + failed->Message());
        if (Lossless(format, image.settings) &&
            !SameRow(row.data(), source->Channels(),
                     image.pixels.data() + rowBytes * static_cast<size_t>(y), image.shape))
            Fail(format, "row " + std::to_string(y) + " changed");
    }
    if (auto failed = source->Finish())
        Fail(format, "ending: " + failed->Message());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input input(data, size);
    const Image image = ImageOf(input);
    static WorkerPool pool(0);
    for (const ImageFormat *format : Formats())
        RoundTrip(image, *format, pool);
    return 0;
}
