#include "run/module/module_child.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// A descriptor above the child's fixed numbers, so that moving it there
// is always a real dup2, which clears close-on-exec.
int Above(int fd) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, ModuleHostRowMemory + 1);
    close(fd);
    return moved;
}

// The child starts with no signal blocked or ignored: the batch's threads
// block the ending signals, and the program ignores SIGPIPE.
bool DefaultSignals(posix_spawnattr_t *attributes) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    return posix_spawnattr_setsigmask(attributes, &none) == 0 &&
           posix_spawnattr_setsigdefault(attributes, &all) == 0 &&
           posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) ==
               0;
}

// Its standard output is our standard error, so that a module that prints
// cannot mix text into an image written to standard output; it reads
// nothing of ours; and it inherits no other descriptor of ours (the
// outputs being written, other files' inputs).
bool Descriptors(posix_spawn_file_actions_t *actions, int socket, int rowMemory) {
    return posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
           posix_spawn_file_actions_adddup2(actions, STDERR_FILENO, STDOUT_FILENO) == 0 &&
           posix_spawn_file_actions_adddup2(actions, socket, ModuleHostSocket) == 0 &&
           (rowMemory < 0 ||
            posix_spawn_file_actions_adddup2(actions, rowMemory, ModuleHostRowMemory) == 0) &&
           posix_spawn_file_actions_addclosefrom_np(actions, ModuleHostRowMemory + 1) == 0;
}

// Whether fd is ready for events within timeoutMilliseconds.
bool Ready(int socket, short events, int timeoutMilliseconds) {
    pollfd ready = {socket, events, 0};
    int polled;
    while ((polled = poll(&ready, 1, timeoutMilliseconds)) < 0 && errno == EINTR) {
    }
    return polled != 0;
}

// Whether process, a child, ends within milliseconds; if so it is reaped,
// its status in *status.
bool EndsWithin(pid_t process, int milliseconds, int *status) {
    const int ends = static_cast<int>(syscall(SYS_pidfd_open, process, 0));
    pid_t waited;
    if (ends < 0) { // a kernel before pidfds: the supervisor is trusted to end
        while ((waited = waitpid(process, status, 0)) < 0 && errno == EINTR) {
        }
        return true;
    }
    Ready(ends, POLLIN, milliseconds);
    close(ends);
    while ((waited = waitpid(process, status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return waited != 0;
}

} // namespace

std::unique_ptr<ModuleChild> ModuleChild::Start(const std::string &path,
                                                const ModuleBoxTerms &terms, int rowMemory,
                                                std::string *error) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    const int ours = Above(ends[0]), theirs = Above(ends[1]);
    const int memory =
        rowMemory < 0 ? -1 : fcntl(rowMemory, F_DUPFD_CLOEXEC, ModuleHostRowMemory + 1);
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    pid_t pid = -1;
    int started = ENOMEM;
    if (ours >= 0 && theirs >= 0 && (rowMemory < 0 || memory >= 0) && DefaultSignals(&attributes) &&
        Descriptors(&actions, theirs, memory)) {
        char program[] = "/proc/self/exe";
        std::string argument0 = ModuleHostArgument, modulePath = path,
                    host = std::to_string(getpid()), limit = std::to_string(terms.memoryLimit),
                    required = terms.sandboxRequired ? "1" : "0";
        char *argv[] = {program,     argument0.data(), modulePath.data(),
                        host.data(), limit.data(),     required.data(),
                        nullptr};
        static_assert(sizeof argv / sizeof *argv == ModuleHostArguments + 1);
        started = posix_spawn(&pid, program, &actions, &attributes, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (int fd : {theirs, memory})
        if (fd >= 0)
            close(fd);
    if (started != 0) {
        if (ours >= 0)
            close(ours);
        *error = std::string("cannot start the plug-in's process: ") + std::strerror(started);
        return nullptr;
    }
    return std::unique_ptr<ModuleChild>(new ModuleChild(pid, ours));
}

ModuleChild::~ModuleChild() {
    close(socket_);
    if (!reaped_)
        EndTheBox();
}

void ModuleChild::EndTheBox() {
    // The supervisor ends what it supervises at once; should it not (a
    // module outside a sandbox may stop it), it is killed.
    kill(pid_, SIGTERM);
    int status;
    if (!EndsWithin(pid_, 1000, &status)) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    reaped_ = true;
}

ModuleChild::Heard ModuleChild::Send(const ModuleMessage &message, int timeoutMilliseconds) {
    if (!Ready(socket_, POLLOUT, timeoutMilliseconds))
        return Heard::Silent;
    ssize_t sent;
    while ((sent = send(socket_, &message, ModuleMessageHeader, MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 &&
           errno == EINTR) {
    }
    if (sent == static_cast<ssize_t>(ModuleMessageHeader))
        return Heard::Message;
    return sent < 0 && errno == EAGAIN ? Heard::Silent : Heard::Ended;
}

ModuleChild::Heard ModuleChild::Receive(ModuleMessage *message, int timeoutMilliseconds) {
    if (!Ready(socket_, POLLIN, timeoutMilliseconds))
        return Heard::Silent;
    *message = ModuleMessage{};
    ssize_t got;
    while ((got = recv(socket_, message, sizeof *message, 0)) < 0 && errno == EINTR) {
    }
    message->text[sizeof message->text - 1] = '\0';
    return got < static_cast<ssize_t>(ModuleMessageHeader) ? Heard::Ended : Heard::Message;
}

std::string ModuleChild::HowItEnded() {
    // a module may close the socket and live on; it has a moment to end
    int status = 0;
    if (!EndsWithin(pid_, 1000, &status)) {
        EndTheBox();
        return "closed its connection to the host";
    }
    reaped_ = true;
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("crashed (") + strsignal(WTERMSIG(status)) + ")";
    return "ended";
}
