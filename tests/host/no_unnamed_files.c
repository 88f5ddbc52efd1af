/* Preloaded into rq-sep so that the file system seems to have no unnamed
 * files: every O_TMPFILE open fails as it does where they are not
 * supported, and the output takes the named temporary path. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>

typedef int (*OpenAt)(int, const char *, int, ...);

/* The next library's openat-like function of that name; open's own is
 * reached through openat, which takes the same arguments after a
 * directory. */
static OpenAt Next(const char *name) {
    void *symbol = dlsym(RTLD_NEXT, name);
    OpenAt function;
    memcpy(&function, &symbol, sizeof function);
    return function;
}

/* O_TMPFILE includes O_DIRECTORY, which other opens use alone. */
static int Opened(int directory, const char *path, int flags, va_list arguments, const char *next) {
    const int unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = (flags & O_CREAT) || unnamed ? va_arg(arguments, mode_t) : 0;
    if (unnamed) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Next(next)(directory, path, flags, mode);
}

int open(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = Opened(AT_FDCWD, path, flags, arguments, "openat");
    va_end(arguments);
    return fd;
}

int open64(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = Opened(AT_FDCWD, path, flags, arguments, "openat64");
    va_end(arguments);
    return fd;
}

int openat(int directory, const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = Opened(directory, path, flags, arguments, "openat");
    va_end(arguments);
    return fd;
}

int openat64(int directory, const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = Opened(directory, path, flags, arguments, "openat64");
    va_end(arguments);
    return fd;
}
