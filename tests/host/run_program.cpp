/*
 * Starts a program in a child process with its descriptors, signals, environment and limits
 * arranged, waits for it under a deadline, and hands back its exit status and captured output.
 * RunRqSep joins the pieces: StartRqSep forks and sends output to files in a ScratchDirectory,
 * WaitForChild reaps the child, and Slurp reads those files before the directory is removed. The
 * argument and environment lists are built before the fork, so the child need not allocate on its
 * way to execve. A pid from StartRqSep goes once to WaitForChild or WaitForExit, which reap it;
 * HasEnded may be asked before that.
 */
#include "run_program.h"

#include "program_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

// In the child before exec: standard input becomes a pipe that a process
// of its own fills with the file's bytes, so that it cannot be rewound.
bool FeedThroughPipe(const char *path) {
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    pid_t feeder = fork();
    if (feeder == 0) {
        // Were the read end left open here, a write to a full pipe would block for good once the
        // program had stopped reading; with it closed the feeder gets SIGPIPE instead.
        close(ends[0]);
        int file = open(path, O_RDONLY);
        char buffer[65536];
        for (ssize_t count; file >= 0 && (count = read(file, buffer, sizeof buffer)) > 0;)
            if (write(ends[1], buffer, static_cast<size_t>(count)) != count)
                break;
        _exit(0);
    }
    // The program must hold no write end of its own pipe, or its reads would wait after the last
    // byte instead of seeing end of file.
    close(ends[1]);
    return feeder > 0 && dup2(ends[0], 0) == 0 && close(ends[0]) == 0;
}

// In the child before exec, which keeps what is ignored and blocked: the
// program starts as from a shell's foreground, not as this process was.
void DefaultSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &action, nullptr); // fails harmlessly for SIGKILL, SIGSTOP
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// This process's environment, with LD_PRELOAD set to preload when given.
std::vector<std::string> EnvironmentWith(const std::string &preload) {
    std::vector<std::string> entries;
    // An inherited LD_PRELOAD is dropped only when a new one replaces it; without preload the
    // entries are copied as they are.
    for (char **entry = environ; *entry; ++entry)
        if (preload.empty() || std::string(*entry).rfind("LD_PRELOAD=", 0) != 0)
            entries.push_back(*entry);
    if (preload.empty())
        return entries;
    entries.push_back("LD_PRELOAD=" + preload);
#ifdef __SANITIZE_ADDRESS__
    // the sanitizer's runtime wants to come first, which no preload needs here
    for (std::string &entry : entries)
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            // Joined to the inherited options, where a later setting wins, rather than added as a
            // second ASAN_OPTIONS entry.
            entry += ":verify_asan_link_order=0";
            return entries;
        }
    entries.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
    return entries;
}

} // namespace

pid_t StartRqSep(const std::vector<std::string> &arguments, const std::string &out,
                 const std::string &err, const RunOptions &options) {
    std::string program = options.program.empty() ? ProgramDirectory() + "rq-sep" : options.program;
    std::string peak = ProgramDirectory() + "peak_memory", peakFile = err + ".peak";
    // execve takes pointers to mutable characters, so argv points into these copies, which must
    // not be resized once the pointers are taken.
    std::vector<std::string> copies(arguments);
    std::vector<char *> argv;
    if (options.measurePeak)
        argv = {peak.data(), peakFile.data()};
    argv.push_back(program.data());
    for (std::string &argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = EnvironmentWith(options.preload);
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Only async-signal-safe calls between fork and exec: the test runs threads.
    pid_t child = fork();
    if (child != 0)
        return child;
    DefaultSignals();
    // Opened before the chdir below, so relative out and err names count from the test's
    // directory. The feeder is likewise forked before it, and before the limits, which therefore
    // do not bind the feeder.
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errFd = options.standardError >= 0 ? options.standardError
                                           : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (outFd < 0 || errFd < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
        _exit(127);
    if (!options.pipedInput.empty() && !FeedThroughPipe(options.pipedInput.c_str()))
        _exit(127);
    if (options.closeStandardInput)
        close(0);
    if (options.closeStandardError)
        close(2);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
        _exit(127);
    if (options.fileSizeLimit >= 0) {
        rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                        static_cast<rlim_t>(options.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.addressSpace >= 0) {
        rlimit limit = {static_cast<rlim_t>(options.addressSpace),
                        static_cast<rlim_t>(options.addressSpace)};
        setrlimit(RLIMIT_AS, &limit);
    }
    // execve does not search PATH, so the program must be given as a path, and a relative one
    // counts from workingDirectory. The next line is reached when execve fails, which the waiter
    // sees as exit status 127.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

ChildEnd WaitForChild(pid_t child, int timeLimitSeconds) {
    ChildEnd end;
    int status = 0;
    // waitpid with -1 would wait for any child, so a failed fork returns here with exit status -1
    // and signal 0.
    if (child < 0)
        return end;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    // Polled, more slowly as it runs on: most runs end within milliseconds.
    long pause = 1000000;
    pid_t waited;
    while ((waited = waitpid(child, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the program ran longer than " << timeLimitSeconds
                          << " s and was killed";
            end.signal = SIGKILL;
            return end;
        }
        const timespec wait = {0, pause};
        nanosleep(&wait, nullptr);
        pause = std::min(pause * 2, 32000000L);
    }
    if (waited != child)
        return end;
    // An exit with 3 gives {3, 0}; an end by SIGKILL gives {-1, 9}.
    end.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

int WaitForExit(pid_t child) { return WaitForChild(child).exitStatus; }

bool HasEnded(pid_t child) {
    // waitid also returns 0 while the child still runs, so a si_pid of zero tells the two apart.
    // WNOWAIT leaves the status for a later WaitForChild.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
}

ProgramResult RunRqSep(const std::vector<std::string> &arguments, const RunOptions &options) {
    ScratchDirectory capture;
    std::string out = capture / "out", err = capture / "err";
    ChildEnd end = WaitForChild(StartRqSep(arguments, out, err, options), options.timeLimitSeconds);
    const long peak = options.measurePeak ? std::atol(Slurp(err + ".peak").c_str()) : 0;
    return {end.exitStatus, Slurp(out), Slurp(err), end.signal, peak};
}

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rq-sep-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data()))
        std::abort();
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::Entries() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool FileExists(const std::string &path) { return std::filesystem::exists(path); }

std::string Slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
