/*
 * Ties each image format to the function that opens its decoder and the one that opens its
 * encoder, so that callers need to know only the format. OpenSourceOf and OpenSinkOf look up the
 * format's row and pass their arguments on unchanged, failure and warnings included.
 */
#include "formats/codecs.h"

namespace {

using SourceOpener = std::unique_ptr<ImageSource> (*)(FILE *, uint64_t, Failure *);
using SinkOpener = std::unique_ptr<ImageSink> (*)(FILE *, const ImageShape &, const ImageMetadata &,
                                                  const EncodeSettings &,
                                                  std::vector<std::string> *, Failure *);

struct Codec {
    ImageFormat format;
    SourceOpener source;
    SinkOpener sink;
};

// Looked up by the format field, not by position, so rows may be reordered, except that the first
// also serves any format without a row.
const Codec Codecs[] = {
    {ImageFormat::Png, OpenPngSource, OpenPngSink},
    {ImageFormat::Jpeg, OpenJpegSource, OpenJpegSink},
    {ImageFormat::Bmp, OpenBmpSource, OpenBmpSink},
    {ImageFormat::Tiff, OpenTiffSource, OpenTiffSink},
    {ImageFormat::Webp, OpenWebpSource, OpenWebpSink},
};

const Codec &CodecOf(ImageFormat format) {
    for (const Codec &codec : Codecs)
        if (codec.format == format)
            return codec;
    return Codecs[0];
}

} // namespace

std::unique_ptr<ImageSource> OpenSourceOf(ImageFormat format, FILE *file, uint64_t pixelCap,
                                          Failure *failure) {
    return CodecOf(format).source(file, pixelCap, failure);
}

std::unique_ptr<ImageSink> OpenSinkOf(ImageFormat format, FILE *file, const ImageShape &shape,
                                      const ImageMetadata &metadata, const EncodeSettings &settings,
                                      std::vector<std::string> *warnings, Failure *failure) {
    return CodecOf(format).sink(file, shape, metadata, settings, warnings, failure);
}

uint64_t SinkWholeImageBytes(ImageFormat format, const ImageShape &shape) {
    if (format != ImageFormat::Webp)
        return 0;
    // the rows gathered, then libwebp's ARGB picture and its working copies
    const uint64_t pixels =
        static_cast<uint64_t>(shape.width) * static_cast<uint64_t>(shape.height);
    // Widened to 64 bits before multiplying, so large sides do not overflow. A 100 by 50 image of
    // 3 channels gives 5000 * (3 + 8) = 55000 bytes.
    return pixels * (static_cast<uint64_t>(shape.channels) + 8);
}
