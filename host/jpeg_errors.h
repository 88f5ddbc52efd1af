// libjpeg's error handling turned into a jump back to the host, which
// turns it into a Failure. The default handler prints and calls exit().
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Sets errors up and returns the manager for the codec's err member. Errors
// and warnings alike longjmp to errors->jump with the text in message.
jpeg_error_mgr *JpegErrorsInstall(JpegErrors *errors);
