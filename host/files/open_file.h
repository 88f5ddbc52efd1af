#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};

// A stdio stream closed when it goes out of scope.
using OpenFile = std::unique_ptr<FILE, FileCloser>;

// A larger buffer than stdio's own 4 KiB, which costs a system call every
// few rows of a photo. The stream must be closed before the buffer goes.
class StreamBuffer {
public:
    void GiveTo(FILE *stream) { std::setvbuf(stream, bytes_.get(), _IOFBF, Size); }

private:
    static constexpr size_t Size = size_t{256} << 10;
    std::unique_ptr<char[]> bytes_{new char[Size]};
};
