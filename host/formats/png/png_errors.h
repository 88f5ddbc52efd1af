// libpng's errors caught for its reader and its writer alike: libpng must
// never print or end the program on its own, so an error is kept here and
// libpng jumps back to the codec, which returns it as a failure.
#pragma once

#include "values/host_error.h"

#include <png.h>

struct PngErrors {
    explicit PngErrors(HostError failing) : kind(failing), failing_(failing) {}

    HostError kind; // out of memory, or what the codec's failures are
    char message[200] = "";

    Failure Failed() const { return Failure{kind, message}; }

    // The handlers to create libpng's struct with, this as its error pointer.
    static void OnError(png_structp png, png_const_charp message);
    static void OnWarning(png_structp, png_const_charp) {}

private:
    HostError failing_;
};
