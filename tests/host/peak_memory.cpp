// peak_memory FILE PROGRAM [ARGUMENT]...: runs PROGRAM and writes its peak
// resident memory, in KiB, to FILE; exits as it did. A process's peak
// counts the memory of the one that started it, at the moment it did: a
// test process holding images would swamp the figure, so programs whose
// memory is measured are started from this small one.
#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3)
        return 127;
    pid_t child = fork();
    if (child == 0) {
        // a test that kills this one for running too long kills the program
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return 127;
    if (FILE *out = std::fopen(argv[1], "w")) {
        std::fprintf(out, "%ld\n", usage.ru_maxrss);
        std::fclose(out);
    }
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
