/*
 * Tells abandoned temporaries from live ones by their lock. A writer takes the lock with
 * LockAsLive, and a sweep removes just those files, named like temporaries, whose lock it can take
 * itself.
 */
#include "files/stale_temporaries.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char Prefix[] = ".rq-sep-";
constexpr size_t PrefixLength = sizeof Prefix - 1, SuffixLength = 16;

// A temporary whose lock is free has no writer; a regular file only, and
// still the file that was locked when it is unlinked.
void RemoveIfStale(int directory, const char *name) {
    // O_NONBLOCK keeps a FIFO of that name from stalling the sweep, and O_NOFOLLOW refuses a
    // symbolic link.
    const int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat locked {
    }, named{};
    // The name is looked up again once the lock is held, because it may by then belong to another
    // file; inode and device must both match before it is unlinked.
    if (fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == locked.st_ino && named.st_dev == locked.st_dev)
        unlinkat(directory, name, 0);
    close(fd);
}

// The temporaries' names: ".rq-sep-" and 16 hex digits.
bool IsTemporaryName(const std::string &name) {
    if (name.size() != PrefixLength + SuffixLength || name.compare(0, PrefixLength, Prefix) != 0)
        return false;
    for (size_t i = PrefixLength; i < name.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

} // namespace

bool LockAsLive(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

void RemoveStaleTemporaries(const std::string &directory) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // insert() reports false for a directory already in the set, so threads that arrive
        // together still sweep it once.
        if (!swept.insert(directory).second)
            return;
    }
    DIR *entries = opendir(directory.c_str());
    if (!entries)
        return;
    while (const dirent *entry = readdir(entries))
        if (IsTemporaryName(entry->d_name))
            RemoveIfStale(dirfd(entries), entry->d_name);
    closedir(entries);
}
