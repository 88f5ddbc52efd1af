// Telling an input's format from its first bytes without losing them: a
// file is rewound, and a pipe, which cannot be, is replaced by a stream
// that hands out the bytes already read and then the rest.
#pragma once

#include "values/host_error.h"
#include "formats/image_format.h"
#include "files/open_file.h"

#include <optional>

// Reads the first bytes of file and says what format they begin. file may
// be replaced by a stream of the same bytes, which closes the original.
std::optional<Failure> SniffFormat(OpenFile &file, ImageFormat *format);
