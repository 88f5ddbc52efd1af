// What the package raises as rq_sep.ImageError when a file or an image
// could not be toned: rq-sep's message and the failure's kind.
#pragma once

#include "values/host_error.h"

#include <stdexcept>
#include <string>

// The kind of failure as Python code tests it: "cannot_open", "corrupt_image", ...
const char *CodeOf(HostError error);

struct ImageFailure : std::runtime_error {
    explicit ImageFailure(const Failure &failure)
        : std::runtime_error(failure.Message()), code(CodeOf(failure.error)) {}
    std::string code;
};
