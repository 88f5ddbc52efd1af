/*
 * Writes an output through a temporary in the target's directory and renames it into place at
 * Commit; Discard, run by the destructor, removes what was not committed. The temporary's name is
 * also kept in a set shared by all outputs, so that a thread waiting for signals can unlink the
 * unfinished ones before it ends the process. One mutex guards the set.
 */
#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporaries being written now, for the interrupt to clean up.
std::mutex liveMutex;
std::set<std::string> live;

void Track(const std::string &temporary, bool add) {
    std::lock_guard<std::mutex> lock(liveMutex);
    if (add)
        live.insert(temporary);
    else
        live.erase(temporary);
}

Failure SystemFailure(const std::string &what) {
    return Failure{HostError::CannotWrite, what + ": " + std::strerror(errno)};
}

mode_t CurrentUmask() {
    // umask can be read only by setting it, so the old value is put back at once.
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
    // A directory is found out now, not by a failed rename after all the encoding.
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
    Track(temporary_, true);
    // mkstemp makes the file private; the output gets the usual permissions
    static const mode_t mask = CurrentUmask();
    // With a umask of 022 the mode becomes 0644.
    fchmod(fd, 0666 & ~mask);
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        // temporary_ stays set, so the destructor still unlinks the file.
        close(fd);
        return SystemFailure(temporary_);
    }
    return std::nullopt;
}

std::optional<Failure> OutputFile::Commit() {
    bool written = std::fflush(stream_) == 0 && fsync(fileno(stream_)) == 0;
    // fclose stands first so that the stream is closed even when the flush failed.
    written = std::fclose(stream_) == 0 && written;
    stream_ = nullptr;
    if (!written)
        return SystemFailure(path_);
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0)
        return SystemFailure(path_);
    // Untracked after the rename: the other order would let an interrupt in between leave the
    // temporary behind.
    Track(temporary_, false);
    temporary_.clear();
    return std::nullopt;
}

void OutputFile::Discard() {
    if (stream_)
        std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        Track(temporary_, false);
    }
    temporary_.clear();
}

void RemoveTemporariesOnInterrupt() {
    // The signals are blocked in every thread and taken by one that may
    // lock and unlink, which a signal handler could not safely do.
    static sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([] {
        int signal = 0;
        sigwait(&signals, &signal);
        // Held until the process ends, so no output can enter or leave the set meanwhile.
        std::lock_guard<std::mutex> lock(liveMutex);
        for (const std::string &temporary : live)
            unlink(temporary.c_str());
        std::fputs("\nrq-sep: interrupted\n", stderr);
        // SIGINT, number 2, gives 130. _exit runs no destructors, hence the unlinking above.
        _exit(128 + signal);
    }).detach();
}
