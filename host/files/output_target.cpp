/*
 * Decides how an output name is to be written and opens the kind that cannot be renamed into
 * place. ResolveOutput looks at the name itself and then at what it leads to, and returns the path
 * to replace or marks the name as in order. OpenInOrder then opens such a name, connecting to a
 * socket and refusing a terminal. Failures carry errno, so each helper keeps it intact until
 * SystemFailure has read it.
 */
#include "files/output_target.h"

#include "files/output_file.h"
#include "values/display_name.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

Failure SystemFailure(const std::string &name) {
    return Failure{HostError::CannotWrite, DisplayName(name) + ": " + std::strerror(errno), errno};
}

// open() refuses a socket; a local stream socket is connected to instead.
int ConnectLocalSocket(const std::string &path) {
    sockaddr_un address{};
    // The path needs its terminating NUL inside sun_path, so one that would fill the array exactly
    // is refused too.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        // close() may change errno, and the caller reports why connect() failed.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool IsInOrderMode(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }

// /dev/stdout, /dev/fd/N and the like lead through /proc to a descriptor
// of this process; renaming over where it points would bypass whatever
// the descriptor was opened as (appending, a deleted file), so they are
// written in order, as standard output is.
bool LeadsToADescriptor(std::string name) {
    // The bound ends a cycle of links, which then counts as leading to no descriptor.
    for (int hop = 0; hop < 40; ++hop) {
        char directory[PATH_MAX];
        // Only the directory is resolved, since resolving the whole name would jump past the /proc
        // link. /dev/stdout, a link to /proc/self/fd/1, is followed once; the next hop finds its
        // directory under /proc.
        if (realpath(DirectoryOf(name).c_str(), directory) &&
            std::strncmp(directory, "/proc/", 6) == 0)
            return true;
        char target[PATH_MAX];
        const ssize_t length = readlink(name.c_str(), target, sizeof target - 1);
        if (length < 0)
            return false;
        // readlink() writes no NUL; the byte held back above leaves room for it.
        target[length] = '\0';
        name = target[0] == '/' ? target : DirectoryOf(name) + "/" + target;
    }
    return false;
}

} // namespace

bool IsWrittenInOrder(const std::string &name) {
    struct stat status;
    return stat(name.c_str(), &status) == 0 &&
           (IsInOrderMode(status.st_mode) || LeadsToADescriptor(name));
}

std::optional<OutputTarget> ResolveOutput(const std::string &name, Failure *failure) {
    struct stat link, target;
    // ENOENT here means a name not taken yet, whereas from stat() below it means a link whose
    // target is missing.
    if (lstat(name.c_str(), &link) != 0) {
        if (errno == ENOENT)
            return OutputTarget{name};
        *failure = SystemFailure(name);
        return std::nullopt;
    }
    if (stat(name.c_str(), &target) != 0) {
        *failure = errno == ENOENT ? Failure{HostError::CannotWrite,
                                             DisplayName(name) + " is a link to nothing"}
                                   : SystemFailure(name);
        return std::nullopt;
    }
    if (IsInOrderMode(target.st_mode) || LeadsToADescriptor(name))
        return OutputTarget{name, true};
    if (!S_ISLNK(link.st_mode))
        return OutputTarget{name};
    char resolved[PATH_MAX];
    if (!realpath(name.c_str(), resolved)) {
        *failure = SystemFailure(name);
        return std::nullopt;
    }
    return OutputTarget{resolved};
}

OpenFile OpenInOrder(const std::string &path, Failure *failure) {
    struct stat status {};
    const bool socket = stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
    const int fd =
        socket ? ConnectLocalSocket(path) : open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *failure = SystemFailure(path);
        return nullptr;
    }
    if (isatty(fd)) {
        close(fd);
        *failure = Failure{HostError::CannotWrite, "refusing to write an image to a terminal"};
        return nullptr;
    }
    FILE *stream = fdopen(fd, "wb");
    // The failure is built before close() can change errno, and the null stream then makes an
    // empty OpenFile.
    if (!stream) {
        *failure = SystemFailure(path);
        close(fd);
    }
    return OpenFile(stream);
}
