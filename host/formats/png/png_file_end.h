#pragma once

#include "formats/file_end.h"

// A PNG ends with its IEND chunk: the signature, then chunks, each a
// length, a type, that many bytes and a CRC.
std::unique_ptr<FileEnd> PngFileEnd();
