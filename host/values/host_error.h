// Why a file could not be filtered. Every failure in the host ends up as one
// of these codes plus a detail, and is reported as one line naming the file.
#pragma once

#include <string>

enum class HostError {
    CannotOpen,
    EmptyFile,
    UnknownFormat,
    CorruptImage,
    ImageTooLarge,
    UnsupportedImage,
    CannotWrite,
    PluginFailed,
    OutOfMemory,
    Internal, // a fault of the host itself, not of the file
};

const char *HostErrorName(HostError error);

struct Failure {
    HostError error;
    std::string detail;  // what the library or the system said, may be empty
    int systemError = 0; // errno, where the system refused to open or make a file

    std::string Message() const;
};
