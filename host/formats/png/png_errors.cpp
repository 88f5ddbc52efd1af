#include "formats/png/png_errors.h"

#include <cstdio>
#include <cstring>

void PngErrors::OnError(png_structp png, png_const_charp message) {
    auto *self = static_cast<PngErrors *>(png_get_error_ptr(png));
    // libpng names running out of memory in these words
    const bool memory = std::strcmp(message, "Out of Memory") == 0 ||
                        std::strcmp(message, "Insufficient memory") == 0;
    self->kind = memory ? HostError::OutOfMemory : self->failing_;
    std::snprintf(self->message, sizeof self->message, "%s", memory ? "" : message);
    png_longjmp(png, 1);
}
