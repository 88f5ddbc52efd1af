/*
 * Routes libjpeg's fatal errors and its warnings through one handler that formats the text and
 * jumps out of the library.
 */
#include "jpeg_errors.h"

namespace {

// The cast works because manager is the first member of JpegErrors, so both share one address.
JpegErrors &Of(j_common_ptr codec) { return *reinterpret_cast<JpegErrors *>(codec->err); }

[[noreturn]] void OnError(j_common_ptr codec) {
    JpegErrors &errors = Of(codec);
    (*codec->err->format_message)(codec, errors.message);
    longjmp(errors.jump, 1);
}

void OnMessage(j_common_ptr codec, int level) {
    if (level < 0) // a warning: data was corrupt and would be patched up silently
        OnError(codec);
}

} // namespace

jpeg_error_mgr *JpegErrorsInstall(JpegErrors *errors) {
    jpeg_std_error(&errors->manager);
    errors->manager.error_exit = OnError;
    errors->manager.emit_message = OnMessage;
    errors->message[0] = '\0';
    return &errors->manager;
}
