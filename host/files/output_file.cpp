#include "files/output_file.h"

#include "files/interrupt_cleanup.h"
#include "files/stale_temporaries.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Failure SystemFailure(const std::string &what) {
    return Failure{errno == ENOMEM ? HostError::OutOfMemory : HostError::CannotWrite,
                   what + ": " + std::strerror(errno), errno};
}

Failure Interrupted() { return Failure{HostError::CannotWrite, "interrupted"}; }

std::string TemporaryName(const std::string &directory) {
    static thread_local std::mt19937_64 random(std::random_device{}());
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return directory + "/.rq-sep-" + suffix;
}

// Makes the unnamed file fd appear as path; fails with EEXIST where path is
// taken. As root AT_EMPTY_PATH does it; otherwise the file's /proc entry.
int LinkUnnamed(int fd, const std::string &path) {
    if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        return -1;
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}

// An unnamed file can be given a name only through /proc or as root, so
// without /proc the named temporary is used from the start.
bool CanNameUnnamedFiles() {
    static const bool can = access("/proc/self/fd", X_OK) == 0 || geteuid() == 0;
    return can;
}

void SyncDirectory(const std::string &directory) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Whether name is still the file open on fd.
bool StillNamed(int fd, const std::string &name) {
    struct stat opened, named;
    return fstat(fd, &opened) == 0 && stat(name.c_str(), &named) == 0 &&
           opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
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
    const bool replaces = stat(path.c_str(), &existing) == 0;
    if (replaces && S_ISDIR(existing.st_mode))
        return Failure{HostError::CannotWrite, path + " is a directory", EISDIR};
    path_ = path;
    const std::string directory = DirectoryOf(path);
    // the umask applies to new files only; a replaced file's owner and
    // mode are copied
    const std::optional<struct stat> replaced =
        replaces ? std::optional<struct stat>(existing) : std::nullopt;

    // opened for reading too: libtiff reads back a page's directory to
    // link the next one to it
    int fd = -1;
    if (CanNameUnnamedFiles())
        fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    else
        errno = EOPNOTSUPP;
    if (fd < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return SystemFailure(directory);
        return CreateNamed(directory, replaced);
    }
    // locked too, for the moment it is linked under a temporary name
    LockAsLive(fd);
    return Adopt(fd, replaced);
}

std::optional<Failure> OutputFile::Adopt(int fd, const std::optional<struct stat> &replaced) {
    // As sed -i does: the owner where we may (as root), else the group where
    // we are in it, else the file is ours. Before the mode, as a change of
    // owner clears the set-ID bits.
    if (replaced && (replaced->st_uid != geteuid() || replaced->st_gid != getegid()) &&
        fchown(fd, replaced->st_uid, replaced->st_gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), replaced->st_gid);
    if ((replaced && fchmod(fd, replaced->st_mode & 07777) != 0) ||
        !(stream_ = fdopen(fd, "w+b"))) {
        Failure failure = SystemFailure(path_);
        close(fd);
        return failure;
    }
    buffer_.GiveTo(stream_);
    return std::nullopt;
}

std::optional<Failure> OutputFile::CreateNamed(const std::string &directory,
                                               const std::optional<struct stat> &replaced) {
    RemoveStaleTemporaries(directory);
    NamingSection section;
    if (!section.Open())
        return Interrupted();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(directory);
        auto registered = std::make_unique<RegisteredName>(name.c_str());
        if (!registered->Registered())
            return Failure{HostError::CannotWrite, "too many outputs at once"};
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return SystemFailure(directory);
        // Between its creation and its lock another run may have taken it
        // for stale and removed it: then it is given up for a new name.
        if (!LockAsLive(fd) || !StillNamed(fd, name)) {
            close(fd);
            continue;
        }
        temporary_ = name;
        registered_ = std::move(registered);
        return Adopt(fd, replaced);
    }
    return Failure{HostError::CannotWrite, directory + ": no free temporary name"};
}

std::optional<Failure> OutputFile::Commit(bool replace, bool *existed) {
    bool taken = false;
    // reported as a write that fails in the middle of the image is
    if (std::fflush(stream_) != 0 || fsync(fileno(stream_)) != 0)
        return Failure{HostError::CannotWrite, std::strerror(errno)};
    if (auto failed =
            temporary_.empty() ? NameUnnamed(replace, &taken) : RenameTemporary(replace, &taken))
        return failed;
    if (existed)
        *existed = taken;
    if (taken)
        return std::nullopt; // the destructor drops the output
    std::fclose(stream_);    // written and synced: nothing is left to fail
    stream_ = nullptr;
    SyncDirectory(DirectoryOf(path_));
    return std::nullopt;
}

std::optional<Failure> OutputFile::NameUnnamed(bool replace, bool *existed) {
    NamingSection section;
    if (!section.Open())
        return Interrupted();
    const int fd = fileno(stream_);
    if (LinkUnnamed(fd, path_) == 0)
        return std::nullopt;
    if (errno != EEXIST)
        return SystemFailure(path_);
    if (!replace) {
        *existed = true;
        return std::nullopt;
    }
    // The name is taken: link under a temporary name, then rename over it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(DirectoryOf(path_));
        RegisteredName registered(name.c_str());
        if (!registered.Registered())
            return Failure{HostError::CannotWrite, "too many outputs at once"};
        if (LinkUnnamed(fd, name) != 0) {
            if (errno == EEXIST)
                continue;
            return SystemFailure(path_);
        }
        if (std::rename(name.c_str(), path_.c_str()) != 0) {
            Failure failure = SystemFailure(path_);
            unlink(name.c_str());
            return failure;
        }
        return std::nullopt;
    }
    return Failure{HostError::CannotWrite, DirectoryOf(path_) + ": no free temporary name"};
}

std::optional<Failure> OutputFile::RenameTemporary(bool replace, bool *existed) {
    NamingSection section;
    if (!section.Open())
        return Interrupted();
    if (!replace) {
        // a link fails where the name is taken, which a rename would replace
        if (link(temporary_.c_str(), path_.c_str()) != 0) {
            if (errno != EEXIST)
                return SystemFailure(path_);
            *existed = true;
            return std::nullopt;
        }
        unlink(temporary_.c_str());
    } else if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        return SystemFailure(path_);
    }
    temporary_.clear();
    registered_.reset();
    return std::nullopt;
}

void OutputFile::Discard() {
    if (stream_)
        std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
    registered_.reset();
}
