#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

Failure SystemFailure(const std::string &what) {
    return Failure{HostError::CannotWrite, what + ": " + std::strerror(errno)};
}

mode_t CurrentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

} // namespace

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

OutputFile::~OutputFile() { Discard(); }

std::optional<Failure> OutputFile::Create(const std::string &path) {
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return Failure{HostError::CannotWrite, path + " is a directory"};
    path_ = path;
    temporary_ = DirectoryOf(path) + "/.rq-sep-XXXXXX";
    int fd = mkstemp(temporary_.data());
    if (fd < 0) {
        temporary_.clear();
        return SystemFailure(DirectoryOf(path));
    }
    // mkstemp makes the file private; the output gets the usual permissions
    static const mode_t mask = CurrentUmask();
    fchmod(fd, 0666 & ~mask);
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        close(fd);
        return SystemFailure(temporary_);
    }
    return std::nullopt;
}

std::optional<Failure> OutputFile::Commit() {
    bool written = std::fflush(stream_) == 0 && fsync(fileno(stream_)) == 0;
    written = std::fclose(stream_) == 0 && written;
    stream_ = nullptr;
    if (!written)
        return SystemFailure(path_);
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0)
        return SystemFailure(path_);
    temporary_.clear();
    return std::nullopt;
}

void OutputFile::Discard() {
    if (stream_)
        std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
}
