// The names of --files-from, read one at a time as the run asks for them:
// a list on a pipe may still be being written (find -print0 |), and a list
// that never ends must not become endless memory or an endless loop.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class FileList {
public:
    // path "-" is standard input. On failure Opened() is false and *error
    // says why.
    FileList(const std::string &path, bool nulSeparated, std::string *error);
    ~FileList();
    FileList(const FileList &) = delete;
    FileList &operator=(const FileList &) = delete;

    bool Opened() const { return file_ != nullptr; }
    int Descriptor() const { return fileno(file_); }
    // How messages name the list: "standard input" or its path.
    const std::string &Shown() const { return shown_; }

    // The next name, blank lines skipped; nothing at the end of the list,
    // and nothing with *error set for a read error, a name longer than
    // PATH_MAX, an empty NUL-separated name or a NUL in a line. Once it
    // has returned nothing it reads no further.
    std::optional<std::string> Next(std::string *error);

private:
    FILE *file_ = nullptr;
    const bool nulSeparated_;
    std::string shown_;
    bool ended_ = false;
};

// Every name of the list at path, for callers that plan a run as a whole;
// a name listed twice is refused too. On failure returns nothing and says
// why in *error.
std::optional<std::vector<std::string>> ReadFileList(const std::string &path, bool nulSeparated,
                                                     std::string *error);
