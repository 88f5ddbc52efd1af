#pragma once

#include "formats/file_end.h"

// A JPEG ends with its EOI marker: segments that say their length, and
// after each start of scan its entropy-coded data, in which a 0xFF is
// followed by 0 or a restart marker's code.
std::unique_ptr<FileEnd> JpegFileEnd();
