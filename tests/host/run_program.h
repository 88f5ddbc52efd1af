// Runs the built rq-sep program as a user would and collects what it says.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// How the program is started, beyond its arguments.
struct RunOptions {
    std::string program;          // default: the built rq-sep
    std::string workingDirectory; // default: the test's own
    bool closeStandardInput = false, closeStandardError = false;
    int standardError = -1;       // a descriptor to use as standard error
    long long fileSizeLimit = -1; // RLIMIT_FSIZE, bytes
    long long addressSpace = -1;  // RLIMIT_AS, bytes
    std::string pipedInput;       // a file fed to standard input through a pipe
    // Started through peak_memory, so that maxResidentKiB is the program's own
    // peak and not that of this process, which a child's peak includes.
    bool measurePeak = false;
    std::string preload; // a shared library loaded first (LD_PRELOAD)
    // Past it the program is killed and the test fails saying so, so that a
    // regression that hangs fails its test instead of stalling the suite.
    int timeLimitSeconds = 120;
};

struct ProgramResult {
    int exitStatus; // -1 when it did not exit normally
    std::string out, err;
    int signal = 0;          // the signal that ended it, if one did
    long maxResidentKiB = 0; // with measurePeak
};

ProgramResult RunRqSep(const std::vector<std::string> &arguments, const RunOptions &options = {});

// The same without waiting: standard output and error go to the files
// named (standard error unless options give another). Returns the process,
// or -1. It starts with every signal's default action and none blocked,
// whatever this process was started with (a background job ignores SIGINT).
pid_t StartRqSep(const std::vector<std::string> &arguments, const std::string &out,
                 const std::string &err, const RunOptions &options = {});

struct ChildEnd {
    int exitStatus = -1; // -1 when it did not exit normally
    int signal = 0;
};
// Waits at most timeLimitSeconds, then kills it and fails the test.
ChildEnd WaitForChild(pid_t child, int timeLimitSeconds = RunOptions{}.timeLimitSeconds);
// The exit status of a started run, -1 when it did not exit normally.
int WaitForExit(pid_t child);
// Whether the started run has ended, without reaping it.
bool HasEnded(pid_t child);

// A fresh directory, removed with everything in it at the end of scope.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;

    const std::string &Path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    // Names of the entries, sorted.
    std::vector<std::string> Entries() const;

private:
    std::string path_;
};

bool FileExists(const std::string &path);

// A file's whole content as text, empty when it cannot be read.
std::string Slurp(const std::string &path);
