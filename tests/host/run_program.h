// Runs the built rq-sep program as a user would and collects what it says.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct ProgramResult {
    int exitStatus; // -1 when it did not exit normally (a crash)
    std::string out, err;
};

ProgramResult RunRqSep(const std::vector<std::string> &arguments);

// The same without waiting: standard output and error go to the files
// named. Returns the process, or -1.
pid_t StartRqSep(const std::vector<std::string> &arguments, const std::string &out,
                 const std::string &err);
// The exit status of a started run, -1 when it did not exit normally.
int WaitForExit(pid_t child);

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
