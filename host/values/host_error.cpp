/*
 * Turns a failure into the words a user reads: a fixed phrase for its code, then the detail where
 * there is one.
 */
#include "values/host_error.h"

const char *HostErrorName(HostError error) {
    switch (error) {
    case HostError::CannotOpen:
        return "cannot open";
    case HostError::EmptyFile:
        return "empty file";
    case HostError::UnknownFormat:
        return "not an image rq-sep reads";
    case HostError::CorruptImage:
        return "corrupt or truncated image";
    case HostError::ImageTooLarge:
        return "image too large";
    case HostError::UnsupportedImage:
        return "unsupported image";
    case HostError::CannotWrite:
        return "cannot write the output";
    case HostError::PluginFailed:
        return "the filter failed";
    case HostError::OutOfMemory:
        return "out of memory";
    case HostError::Internal:
        return "internal error";
    }
    // Reached only by a value outside the enumerators. Without a default label above, compilers
    // that check enum switches can warn when a new code has no phrase.
    return "unknown error";
}

std::string Failure::Message() const {
    std::string message = HostErrorName(error);
    // CannotOpen with the detail "denied" reads "cannot open: denied"; with an empty detail the
    // colon goes too. The systemError number is not part of the text.
    if (!detail.empty())
        message += ": " + detail;
    return message;
}
