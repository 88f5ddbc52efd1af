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

void PngErrors::OnWarning(png_structp png, png_const_charp message) {
    auto *self = static_cast<PngErrors *>(png_get_error_ptr(png));
    try {
        self->warnings.emplace_back(message);
    } catch (...) {
        // a warning that cannot be kept is one fewer said; libpng's C
        // frames must not be unwound
    }
}
