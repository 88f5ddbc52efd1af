// The images on standard input, one after another as a pipe brings them
// (ffmpeg -f image2pipe, cat a.png b.png): each handed to its decoder as a
// file of its own that ends where its format says it does, so that no
// decoder reading ahead swallows the next.
#pragma once

#include "files/open_file.h"
#include "formats/file_end.h"
#include "values/host_error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ImageStream {
public:
    explicit ImageStream(int fd); // read from, and closed at the end
    ~ImageStream();
    ImageStream(const ImageStream &) = delete;
    ImageStream &operator=(const ImageStream &) = delete;

    // The first bytes of the next image, at most size of them: none once
    // the input has ended.
    std::optional<Failure> Peek(size_t size, std::vector<uint8_t> *first);
    // The next image as a stream that ends where end finds it does. It
    // must be closed before the next is asked for.
    OpenFile Next(std::unique_ptr<FileEnd> end);
    // The rest of the input as one file, for a format whose end cannot be
    // told: standard input rewound, when it is a file, as if unread.
    OpenFile Rest();
    // Past what the decoder left of the image Next gave, to its end; fails
    // where what it passed over may have been images.
    std::optional<Failure> SkipToEnd();

private:
    static ssize_t Read(void *cookie, char *buffer, size_t size);
    static int Close(void *cookie);
    // Bytes in the buffer, reading more when there are none; 0 at the end.
    std::optional<size_t> Fill();
    // The bytes of the current image, at most size, out of the buffer.
    std::optional<size_t> TakeFramed(uint8_t *to, size_t size);

    const int fd_;
    const off_t start_; // where a seekable input was when this began
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0, end_ = 0;       // what of buffer_ is unread
    bool consumed_ = false;            // whether any byte was handed out
    uint64_t imageBytes_ = 0;          // of them, the current image's
    std::unique_ptr<FileEnd> fileEnd_; // the current image's; null: the rest of it all
    int lastErrno_ = 0;
};
