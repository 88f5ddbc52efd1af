// libjpeg's error handling turned into a jump back to the host, which
// turns it into a Failure. The default handler prints and calls exit().
#pragma once

#include "values/host_error.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    HostError ordinary; // what an error makes of the file, unless it says otherwise
    HostError kind;     // what the last error made of it, set with message
};

// Sets errors up and returns the manager for the codec's err member. Errors
// and warnings alike longjmp to errors->jump with the text in message and
// kind set to ordinary (CorruptImage for a decoder, CannotWrite for an
// encoder), or to what running out of memory or an unsupported precision
// really is.
jpeg_error_mgr *JpegErrorsInstall(JpegErrors *errors, HostError ordinary);

// Ends the codec's work at once with kind and message, as an error would.
[[noreturn]] void JpegFail(j_common_ptr codec, HostError kind, const char *message);
