/*
 * Picks a format by an image's first bytes and opens its header through that format. Formats that
 * must seek are turned down before their decoder sees a stream that cannot.
 */
#include "run/pipeline/open_image.h"

#include "files/sniffed_input.h"
#include "formats/format_registry.h"

#include <string>
#include <vector>

#include <stdio.h>

std::optional<Failure> CheckInOrder(const ImageFormat &format, HostError error) {
    if (!format.mustSeek)
        return std::nullopt;
    return Failure{error, std::string(format.name) +
                              " must be read and written out of order, so not through a pipe"};
}

std::optional<Failure> CheckSeekable(const ImageFormat &format, FILE *stream, HostError error) {
    // Seeking by 0 from the current position moves nothing but fails on a pipe, which makes it a
    // test of the stream.
    if (!format.mustSeek || fseeko(stream, 0, SEEK_CUR) == 0)
        return std::nullopt;
    return CheckInOrder(format, error);
}

std::unique_ptr<ImageSource> OpenImage(OpenFile &file, const DecodeLimits &limits,
                                       const ImageFormat **format, Failure *failure) {
    std::vector<uint8_t> signature;
    if (auto failed = PeekFirstBytes(file, SignatureBytes, &signature)) {
        *failure = *failed;
        return nullptr;
    }
    *format = FormatFromSignature(signature.data(), signature.size());
    if (!*format) {
        *failure = Failure{HostError::UnknownFormat, FormatNames("or")};
        return nullptr;
    }
    // Tests file.get() only now, as the peek above may have replaced the stream.
    if (auto failed = CheckSeekable(**format, file.get(), HostError::UnsupportedImage)) {
        *failure = *failed;
        return nullptr;
    }
    return (*format)->openSource(file.get(), limits, failure);
}
