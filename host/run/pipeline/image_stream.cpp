/*
 * Splits one descriptor's bytes into successive images through a single buffer. Peek looks at the
 * coming bytes without using them up, Next wraps the stream in a FILE whose reads go through
 * TakeFramed, and SkipToEnd uses up what a decoder left, so that the following Peek begins at the
 * next image. Bytes between begin_ and end_ have been read but not handed out, and they carry over
 * from one image to the next.
 */
#include "run/pipeline/image_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

constexpr size_t BufferBytes = size_t{256} << 10;

std::optional<Failure> ReadFailure(int error) {
    return Failure{HostError::CannotOpen, std::strerror(error)};
}

} // namespace

// On a pipe lseek fails with -1, which Rest takes to mean that the input cannot be rewound.
ImageStream::ImageStream(int fd)
    : fd_(fd), start_(fd < 0 ? -1 : lseek(fd, 0, SEEK_CUR)), buffer_(BufferBytes) {}

ImageStream::~ImageStream() {
    if (fd_ >= 0)
        close(fd_);
}

std::optional<size_t> ImageStream::Fill() {
    if (begin_ < end_)
        return end_ - begin_;
    begin_ = end_ = 0;
    for (;;) {
        const ssize_t count = read(fd_, buffer_.data(), buffer_.size());
        if (count >= 0) {
            end_ = static_cast<size_t>(count);
            return end_;
        }
        if (errno != EINTR) {
            lastErrno_ = errno;
            return std::nullopt;
        }
    }
}

std::optional<Failure> ImageStream::Peek(size_t size, std::vector<uint8_t> *first) {
    // Moves the unread bytes to the front when size does not fit behind begin_. With begin_ at
    // 262140 and size 16 the end would be 262156, past the 262144 of the buffer, so the 4 unread
    // bytes move to 0.
    if (begin_ + size > buffer_.size()) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ - begin_ < size) {
        const ssize_t count = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (count == 0)
            break;
        if (count < 0 && errno != EINTR)
            return ReadFailure(errno);
        if (count > 0)
            end_ += static_cast<size_t>(count);
    }
    first->assign(buffer_.begin() + static_cast<ptrdiff_t>(begin_),
                  buffer_.begin() + static_cast<ptrdiff_t>(begin_ + std::min(size, end_ - begin_)));
    return std::nullopt;
}

std::optional<size_t> ImageStream::TakeFramed(uint8_t *to, size_t size) {
    if (fileEnd_ && fileEnd_->Ended())
        return 0;
    const std::optional<size_t> available = Fill();
    if (!available)
        return std::nullopt;
    const size_t offered = std::min(size, *available);
    // Only what the FileEnd takes is used up: of 4096 bytes offered and 1000 taken, the other 3096
    // stay in the buffer for the next image.
    const size_t taken = fileEnd_ ? fileEnd_->Take(buffer_.data() + begin_, offered) : offered;
    if (to)
        std::memcpy(to, buffer_.data() + begin_, taken);
    begin_ += taken;
    imageBytes_ += taken;
    consumed_ = consumed_ || taken > 0;
    return taken;
}

ssize_t ImageStream::Read(void *cookie, char *buffer, size_t size) {
    auto *stream = static_cast<ImageStream *>(cookie);
    const std::optional<size_t> taken =
        stream->TakeFramed(reinterpret_cast<uint8_t *>(buffer), size);
    if (!taken)
        errno = stream->lastErrno_;
    return taken ? static_cast<ssize_t>(*taken) : -1;
}

// Does nothing, since closing one image's stream must leave the descriptor open for the next
// image.
int ImageStream::Close(void *) { return 0; }

OpenFile ImageStream::Next(std::unique_ptr<FileEnd> end) {
    fileEnd_ = std::move(end);
    imageBytes_ = 0;
    return OpenFile(fopencookie(this, "rb", {Read, nullptr, nullptr, Close}));
}

OpenFile ImageStream::Rest() {
    // Peek leaves consumed_ unset, so an input that was only peeked at can still be rewound; the
    // buffer is emptied because those bytes will be read again.
    if (!consumed_ && start_ >= 0 && lseek(fd_, start_, SEEK_SET) == start_) {
        begin_ = end_ = 0;
        // A duplicate, so that closing the returned file leaves fd_ to the destructor.
        const int fd = dup(fd_);
        FILE *file = fd < 0 ? nullptr : fdopen(fd, "rb");
        if (!file && fd >= 0)
            close(fd);
        return OpenFile(file);
    }
    return Next(nullptr);
}

std::optional<Failure> ImageStream::SkipToEnd() {
    for (;;) {
        // With a null destination the bytes are counted and passed over without being copied.
        const std::optional<size_t> taken = TakeFramed(nullptr, buffer_.size());
        if (!taken)
            return ReadFailure(lastErrno_);
        if (*taken == 0)
            break;
    }
    // A size claimed past the input's end took what followed the content
    // for part of the image, though it may have been images.
    if (fileEnd_ && !fileEnd_->Ended() && imageBytes_ > fileEnd_->ContentBytes())
        return Failure{HostError::CorruptImage,
                       "the " + std::to_string(imageBytes_ - fileEnd_->ContentBytes()) +
                           " bytes after its pixels lie within the size its header claims, past "
                           "the end of the input, so none of them was toned"};
    return std::nullopt;
}
