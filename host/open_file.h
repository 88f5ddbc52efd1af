#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};

// A stdio stream closed when it goes out of scope.
using OpenFile = std::unique_ptr<FILE, FileCloser>;
