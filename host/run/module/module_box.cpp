#include "run/module/module_box.h"

#include "run/module/module_host.h"
#include "run/module/module_host_protocol.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the supervisor waits for: its children's ends, the host's word (or
// the host's end) to end the box, and the terminal's stop and continue.
sigset_t Awaited() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGCHLD, SIGTERM, SIGTSTP, SIGCONT})
        sigaddset(&set, signal);
    return set;
}

// The processes this one is the parent of, reparented orphans included,
// whichever of its threads the kernel gave them to.
std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    DIR *tasks = opendir("/proc/self/task");
    while (dirent *task = tasks ? readdir(tasks) : nullptr) {
        if (task->d_name[0] == '.')
            continue;
        const std::string path = std::string("/proc/self/task/") + task->d_name + "/children";
        if (FILE *list = std::fopen(path.c_str(), "r")) {
            for (int pid; std::fscanf(list, "%d", &pid) == 1;)
                children.push_back(pid);
            std::fclose(list);
        }
    }
    if (tasks)
        closedir(tasks);
    return children;
}

// Kills the module's process group, waits for the module's process unless
// it has been waited for, then kills every process left, those that left
// the group, whose orphans come to this process in turn, until none is.
void EndTheBox(pid_t module, bool moduleWaited) {
    kill(-module, SIGKILL);
    while (!moduleWaited && waitpid(module, nullptr, 0) < 0 && errno == EINTR) {
    }
    for (;;) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const std::vector<pid_t> left = Children();
        if (left.empty())
            break;
        for (pid_t pid : left)
            kill(pid, SIGKILL);
        while (waitpid(-1, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// Ends this process as the module's ended: by the same exit status, or by
// the same signal, dumping no core of its own.
[[noreturn]] void EndAs(int status) {
    if (WIFSIGNALED(status)) {
        const rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        std::signal(WTERMSIG(status), SIG_DFL);
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, WTERMSIG(status));
        sigprocmask(SIG_UNBLOCK, &just, nullptr);
        raise(WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// In the module's process, before anything of the module's: a group of its
// own, the signals as a program starts with them, no terminal stop for
// writing, and no life past its supervisor's.
void BecomeTheModulesProcess(pid_t supervisor) {
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGINT, SIGQUIT, SIGHUP})
        std::signal(signal, SIG_DFL);
    std::signal(SIGTTOU, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != supervisor)
        _exit(1);
}

// Stops this process as the terminal's stop stops the host: not at all
// where the kernel discards it (the group has no parent in the session to
// continue it); returns once continued.
void StopAsTheHostDoes() {
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    sigprocmask(SIG_BLOCK, &just, nullptr);
}

} // namespace

int RunModuleBox(int argc, char **argv) {
    if (argc != ModuleHostArguments)
        return 1;
    const char *modulePath = argv[2];
    const pid_t host = static_cast<pid_t>(std::strtol(argv[3], nullptr, 10));
    ModuleBoxTerms terms;
    terms.memoryLimit = std::strtoull(argv[4], nullptr, 10);
    terms.sandboxRequired = std::strcmp(argv[5], "1") == 0;

    const sigset_t awaited = Awaited();
    sigprocmask(SIG_BLOCK, &awaited, nullptr);
    // the terminal's interrupt ends the host, which ends the box
    for (int signal : {SIGINT, SIGQUIT, SIGHUP})
        std::signal(signal, SIG_IGN);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != host)
        return 1;

    const pid_t supervisor = getpid();
    const pid_t module = fork();
    if (module < 0)
        return 1;
    if (module == 0) {
        BecomeTheModulesProcess(supervisor);
        _exit(RunModuleHost(modulePath, terms));
    }
    setpgid(module, module);
    // the module's process holds the host's socket and rows alone, so
    // that its end is the host's to see
    close(ModuleHostSocket);
    close(ModuleHostRowMemory);

    for (;;) {
        siginfo_t heard;
        if (sigwaitinfo(&awaited, &heard) < 0)
            continue;
        if (heard.si_signo == SIGTERM) {
            EndTheBox(module, false);
            _exit(0);
        }
        if (heard.si_signo == SIGTSTP) {
            kill(-module, SIGSTOP);
            StopAsTheHostDoes();
            kill(-module, SIGCONT);
        } else if (heard.si_signo == SIGCONT) {
            kill(-module, SIGCONT);
        } else {
            int status = 0;
            for (pid_t ended; (ended = waitpid(-1, &status, WNOHANG)) > 0;)
                if (ended == module) {
                    EndTheBox(module, true);
                    EndAs(status);
                }
        }
    }
}
