/*
 * Gives each host error a fixed identifier for callers to compare, with "internal" as the answer
 * for any other value.
 */
#include "image_failure.h"

// Stable identifiers, apart from the words messages use.
const char *CodeOf(HostError error) {
    switch (error) {
    case HostError::CannotOpen:
        return "cannot_open";
    case HostError::EmptyFile:
        return "empty_file";
    case HostError::UnknownFormat:
        return "unknown_format";
    case HostError::CorruptImage:
        return "corrupt_image";
    case HostError::ImageTooLarge:
        return "image_too_large";
    case HostError::UnsupportedImage:
        return "unsupported_image";
    case HostError::CannotWrite:
        return "cannot_write";
    case HostError::PluginFailed:
        return "plugin_failed";
    case HostError::OutOfMemory:
        return "out_of_memory";
    case HostError::Internal:
        // Leaves for the shared return below, so Internal and a value outside the enumerators give
        // the same non-null string.
        break;
    }
    return "internal";
}
