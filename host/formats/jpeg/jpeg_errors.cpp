/*
 * Takes libjpeg's errors and warnings back to the host by longjmp, leaving a text and a HostError
 * kind in JpegErrors for the code that lands at the setjmp. JpegFail raises a failure of the
 * host's own by the same jump. The jump buffer must have been filled by a setjmp whose function is
 * still running when either happens.
 */
#include "formats/jpeg/jpeg_errors.h"

#include <cerrno>
#include <cstring>

#include <jerror.h>

namespace {

// The cast holds because manager is the first member of JpegErrors, so err points at both.
JpegErrors &Of(j_common_ptr codec) { return *reinterpret_cast<JpegErrors *>(codec->err); }

[[noreturn]] void Jump(JpegErrors &errors, HostError kind) {
    errors.kind = kind;
    longjmp(errors.jump, 1);
}

[[noreturn]] void OnError(j_common_ptr codec) {
    JpegErrors &errors = Of(codec);
    switch (codec->err->msg_code) {
    case JERR_OUT_OF_MEMORY:
        std::snprintf(errors.message, sizeof errors.message, "%s", "");
        Jump(errors, HostError::OutOfMemory);
    case JERR_NO_BACKING_STORE: // the image needs more than max_memory_to_use
        std::snprintf(errors.message, sizeof errors.message, "%s",
                      "the decoder needs more than --max-memory");
        Jump(errors, HostError::OutOfMemory);
    case JERR_FILE_WRITE: // what the system said is clearer than libjpeg's guess
        std::snprintf(errors.message, sizeof errors.message, "%s", std::strerror(errno));
        Jump(errors, errors.ordinary);
    case JERR_BAD_PRECISION:
        std::snprintf(errors.message, sizeof errors.message, "%d-bit samples",
                      codec->err->msg_parm.i[0]);
        Jump(errors, HostError::UnsupportedImage);
    default:
        (*codec->err->format_message)(codec, errors.message);
        Jump(errors, errors.ordinary);
    }
}

void OnMessage(j_common_ptr codec, int level) {
    // Levels of 0 and up are libjpeg's trace messages, which are dropped.
    if (level < 0) // a warning: data was corrupt and would be patched up silently
        OnError(codec);
}

} // namespace

jpeg_error_mgr *JpegErrorsInstall(JpegErrors *errors, HostError ordinary) {
    // This fills in all of libjpeg's own handlers, so the two replacements have to follow it.
    jpeg_std_error(&errors->manager);
    errors->manager.error_exit = OnError;
    errors->manager.emit_message = OnMessage;
    errors->message[0] = '\0';
    errors->ordinary = errors->kind = ordinary;
    return &errors->manager;
}

void JpegFail(j_common_ptr codec, HostError kind, const char *message) {
    JpegErrors &errors = Of(codec);
    std::snprintf(errors.message, sizeof errors.message, "%s", message);
    Jump(errors, kind);
}
