// Looking at an input's first bytes without losing them: a file is
// rewound, and a pipe, which cannot be, is replaced by a stream that hands
// out the bytes already read and then the rest.
#pragma once

#include "files/open_file.h"
#include "values/host_error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Reads up to size bytes from the start of file into *first. file may be
// replaced by a stream of the same bytes, which closes the original. An
// empty file fails.
std::optional<Failure> PeekFirstBytes(OpenFile &file, size_t size, std::vector<uint8_t> *first);
