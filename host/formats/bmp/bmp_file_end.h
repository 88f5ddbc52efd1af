#pragma once

#include "formats/file_end.h"

// A BMP ends where its file header's size says, or, where that field is
// left 0 as some writers leave it, where its pixels end.
std::unique_ptr<FileEnd> BmpFileEnd();
