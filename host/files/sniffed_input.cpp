/*
 * Reads the first bytes of an input and puts them back. Where seeking works, the file is rewound;
 * otherwise a cookie stream takes its place, whose Prefixed state holds the bytes already read and
 * owns the original stream, closing it when it is closed itself.
 */
#include "files/sniffed_input.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <algorithm>

#include <sys/types.h>

namespace {

struct Prefixed {
    std::vector<uint8_t> bytes;
    size_t next;
    FILE *rest;
};

ssize_t ReadPrefixed(void *cookie, char *buffer, size_t size) {
    auto *stream = static_cast<Prefixed *>(cookie);
    if (stream->next < stream->bytes.size()) {
        // A read never crosses from the kept bytes into the rest: with 8 kept and 4096 asked for,
        // the first read returns 8 and the next goes to the original stream.
        size_t count = std::min(size, stream->bytes.size() - stream->next);
        std::memcpy(buffer, stream->bytes.data() + stream->next, count);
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

std::optional<Failure> PeekFirstBytes(OpenFile &file, size_t size, std::vector<uint8_t> *first) {
    first->resize(size);
    first->resize(std::fread(first->data(), 1, size, file.get()));
    if (first->empty())
        return std::ferror(file.get()) ? Failure{HostError::CannotOpen, std::strerror(errno)}
                                       : Failure{HostError::EmptyFile, ""};
    if (std::fseek(file.get(), 0, SEEK_SET) == 0)
        return std::nullopt;

    auto *stream = new Prefixed{*first, 0, file.get()};
    FILE *prefixed = fopencookie(stream, "rb", {ReadPrefixed, nullptr, nullptr, ClosePrefixed});
    if (!prefixed) {
        delete stream;
        return Failure{HostError::OutOfMemory, ""};
    }
    // Ownership has passed to the cookie, so reset() alone would close the stream it still reads
    // from.
    file.release();
    file.reset(prefixed);
    return std::nullopt;
}
