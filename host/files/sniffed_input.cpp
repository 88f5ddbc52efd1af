#include "files/sniffed_input.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <sys/types.h>

namespace {

struct Prefixed {
    unsigned char bytes[SignatureBytes];
    size_t length, next;
    FILE *rest;
};

ssize_t ReadPrefixed(void *cookie, char *buffer, size_t size) {
    auto *stream = static_cast<Prefixed *>(cookie);
    if (stream->next < stream->length) {
        size_t count = std::min(size, stream->length - stream->next);
        std::memcpy(buffer, stream->bytes + stream->next, count);
        stream->next += count;
        return static_cast<ssize_t>(count);
    }
    size_t count = std::fread(buffer, 1, size, stream->rest);
    return count == 0 && std::ferror(stream->rest) ? -1 : static_cast<ssize_t>(count);
}

int ClosePrefixed(void *cookie) {
    auto *stream = static_cast<Prefixed *>(cookie);
    int closed = std::fclose(stream->rest);
    delete stream;
    return closed;
}

} // namespace

std::optional<Failure> SniffFormat(OpenFile &file, ImageFormat *format) {
    unsigned char signature[SignatureBytes];
    const size_t length = std::fread(signature, 1, sizeof signature, file.get());
    if (length == 0)
        return std::ferror(file.get()) ? Failure{HostError::CannotOpen, std::strerror(errno)}
                                       : Failure{HostError::EmptyFile, ""};
    std::optional<ImageFormat> detected = FormatFromSignature(signature, length);
    if (!detected)
        return Failure{HostError::UnknownFormat, ""};
    *format = *detected;
    if (std::fseek(file.get(), 0, SEEK_SET) == 0)
        return std::nullopt;

    auto *stream = new Prefixed{{}, length, 0, file.get()};
    std::memcpy(stream->bytes, signature, length);
    FILE *prefixed = fopencookie(stream, "rb", {ReadPrefixed, nullptr, nullptr, ClosePrefixed});
    if (!prefixed) {
        delete stream;
        return Failure{HostError::OutOfMemory, ""};
    }
    file.release();
    file.reset(prefixed);
    return std::nullopt;
}
