/*
 * Decodes the same bytes with two PNG decoders and aborts if the outcomes differ. DecodePngFile
 * reduces a decode, failed or not, to a plain value, so that ComparePngDecoders needs only one
 * equality test.
 */
#include "png_decoders.h"

#include "files/open_file.h"
#include "formats/png/png_codec.h"

#include <cstdlib>

DecodedPngFile DecodePngFile(OpenPngDecoder open, FILE *file, uint64_t pixelCap) {
    DecodedPngFile decoded;
    Failure failure{HostError::CannotOpen, ""};
    std::unique_ptr<ImageSource> source = open(file, DecodeLimits{pixelCap}, &failure);
    if (!source) {
        decoded.failed = failure.error;
        return decoded;
    }
    decoded.width = source->Width();
    decoded.height = source->Height();
    decoded.channels = source->Channels();
    const size_t rowBytes =
        static_cast<size_t>(decoded.width) * static_cast<size_t>(decoded.channels);
    std::optional<Failure> failed = source->Start(256u << 20);
    for (int32_t y = 0; !failed && y < decoded.height; ++y) {
        // Grows by one row at a time, so a header claiming a great height costs memory only for
        // the rows reached.
        decoded.pixels.resize(rowBytes * static_cast<size_t>(y + 1));
        failed = source->ReadRow(decoded.pixels.data() + rowBytes * static_cast<size_t>(y));
    }
    if (!failed)
        failed = source->Finish();
    if (failed) {
        // Only the kind of error is kept, so different messages still compare equal; the shape
        // already read stays and is compared too.
        decoded.failed = failed->error;
        decoded.pixels.clear(); // rows before a failure are not the output
    } else {
        decoded.leftOut = source->Metadata().leftOut;
    }
    return decoded;
}

void ComparePngDecoders(const uint8_t *data, size_t size, uint64_t pixelCap) {
    if (size == 0)
        return; // fmemopen takes no empty buffer
    DecodedPngFile decoded[2];
    const OpenPngDecoder decoders[2] = {OpenPngSource, OpenLibpngSource};
    for (int i = 0; i < 2; ++i) {
        // Each decoder gets its own stream, so both start at byte 0.
        OpenFile input(fmemopen(const_cast<uint8_t *>(data), size, "rb"));
        if (!input)
            std::abort();
        decoded[i] = DecodePngFile(decoders[i], input.get(), pixelCap);
    }
    if (!(decoded[0] == decoded[1]))
        std::abort();
}
