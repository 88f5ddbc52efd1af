#include "formats/tiff/tiff_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace {

FILE *StreamOf(thandle_t handle) { return static_cast<TiffFile *>(handle)->file; }

// A full disk shows first in whichever call flushes the stream's buffer.
void KeepStreamError(thandle_t handle) {
    auto *file = static_cast<TiffFile *>(handle);
    if (file->streamErrno == 0)
        file->streamErrno = errno;
}

tmsize_t ReadBytes(thandle_t handle, void *data, tmsize_t size) {
    return static_cast<tmsize_t>(std::fread(data, 1, static_cast<size_t>(size), StreamOf(handle)));
}

tmsize_t WriteBytes(thandle_t handle, void *data, tmsize_t size) {
    const size_t written = std::fwrite(data, 1, static_cast<size_t>(size), StreamOf(handle));
    if (written < static_cast<size_t>(size))
        KeepStreamError(handle);
    return static_cast<tmsize_t>(written);
}

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    FILE *stream = StreamOf(handle);
    if (fseeko(stream, static_cast<off_t>(offset), whence) != 0) {
        KeepStreamError(handle);
        return static_cast<toff_t>(-1);
    }
    return static_cast<toff_t>(ftello(stream));
}

int CloseNothing(thandle_t) { return 0; } // the stream stays its owner's

toff_t Size(thandle_t handle) {
    struct stat status;
    FILE *stream = StreamOf(handle);
    return fstat(fileno(stream), &status) == 0 ? static_cast<toff_t>(status.st_size) : 0;
}

int MapNothing(thandle_t, void **, toff_t *) { return 0; }
void UnmapNothing(thandle_t, void *, toff_t) {}

// Reading whole strips and tiles, libtiff names the row it is at as
// (uint32)-1: a row that means nothing to anyone.
std::string WithoutUnsetRow(std::string message) {
    static const std::string unset = " at scanline 4294967295";
    const size_t at = message.find(unset);
    return at == std::string::npos ? message : message.erase(at, unset.size());
}

int KeepError(TIFF *, void *self, const char *module, const char *format, va_list arguments) {
    char message[256];
    std::vsnprintf(message, sizeof message, format, arguments);
    auto *file = static_cast<TiffFile *>(self);
    uint32_t tag = 0;
    if (std::sscanf(message, "Defined set_field_type of custom tag %u", &tag) == 1) {
        file->unreadTags.push_back(tag);
        return 1;
    }
    if (file->error.empty()) // the first says most
        file->error =
            WithoutUnsetRow(module && *module ? std::string(module) + ": " + message : message);
    return 1;
}

// libtiff's own warnings, of missing or odd tags, stay warnings; libjpeg's,
// passed on under these names from JPEG and old-style JPEG strips, say the
// data is corrupt and was patched up, which fails a .jpg too.
int KeepLibjpegWarnings(TIFF *tiff, void *self, const char *module, const char *format,
                        va_list arguments) {
    if (module && (std::strcmp(module, "JPEGLib") == 0 || std::strcmp(module, "LibJpeg") == 0))
        return KeepError(tiff, self, module, format, arguments);
    return 1;
}

} // namespace

TiffFile::~TiffFile() { Close(); }

bool TiffFile::Open(FILE *stream, const char *mode, tmsize_t maxAllocation) {
    file = stream;
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, KeepLibjpegWarnings, this);
    tiff = TIFFClientOpenExt("image", mode, this, ReadBytes, WriteBytes, Seek, CloseNothing, Size,
                             MapNothing, UnmapNothing, options);
    TIFFOpenOptionsFree(options);
    if (!tiff && error.empty())
        error = "not a TIFF libtiff reads";
    return tiff != nullptr;
}

bool TiffFile::Close() {
    if (!tiff)
        return true;
    TIFFClose(tiff);
    tiff = nullptr;
    return error.empty();
}

std::string TiffFile::Error() const {
    if (streamErrno != 0)
        return std::strerror(streamErrno);
    return error.empty() ? "libtiff failed" : error;
}
