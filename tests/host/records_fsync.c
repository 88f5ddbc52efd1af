/* Preloaded into rq-sep to record each fsync: a line a call, "file" or
 * "folder" and the device and inode synced, appended to fsync.log in the
 * working folder, so that a test can tell the output and its folder. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int (*Sync)(int);

static void Record(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0)
        return;
    char line[80];
    const int length =
        snprintf(line, sizeof line, "%s %llu %llu\n", S_ISDIR(status.st_mode) ? "folder" : "file",
                 (unsigned long long)status.st_dev, (unsigned long long)status.st_ino);
    const int log = open("fsync.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0)
        return;
    if (write(log, line, (size_t)length) != length)
        perror("records_fsync");
    close(log);
}

int fsync(int fd) {
    Record(fd);
    void *symbol = dlsym(RTLD_NEXT, "fsync");
    Sync next;
    memcpy(&next, &symbol, sizeof next);
    return next(fd);
}
