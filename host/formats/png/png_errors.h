// libpng's errors caught for its reader and its writer alike: libpng must
// never print or end the program on its own, so an error is kept here and
// libpng jumps back to the codec, which returns it as a failure.
#pragma once

#include "values/host_error.h"

#include <png.h>

#include <string>
#include <vector>

struct PngErrors {
    explicit PngErrors(HostError failing) : kind(failing), failing_(failing) {}

    HostError kind; // out of memory, or what the codec's failures are
    char message[200] = "";

    Failure Failed() const { return Failure{kind, message}; }

    // The handlers to create libpng's struct with, this as its error pointer.
    static void OnError(png_structp png, png_const_charp message);
    // Warnings are kept as they come, in warnings; the codec says what
    // they mean for the file.
    static void OnWarning(png_structp png, png_const_charp message);

    std::vector<std::string> warnings;

private:
    HostError failing_;
};
