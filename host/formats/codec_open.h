#pragma once

#include "values/host_error.h"

#include <memory>

// Opens a freshly made codec, handing it out only when Open succeeded.
template <class Interface, class Codec, class... Args>
std::unique_ptr<Interface> OpenCodec(std::unique_ptr<Codec> codec, Failure *failure,
                                     const Args &...args) {
    if (auto opened = codec->Open(args...)) {
        *failure = *opened;
        return nullptr;
    }
    return codec;
}
