// An output that appears under its name only once it is complete, and
// never under any other name unless the file system forces it: it is
// written to an unnamed file in the target's directory (O_TMPFILE), linked
// in when complete and renamed onto the name. A failure, an interrupt, a
// kill or a power cut leaves nothing behind and never touches what the
// name held before (which may be the input itself). Where the file system
// has no unnamed files, a named temporary beside the target stands in,
// registered so that an interrupt removes it.
#pragma once

#include "values/host_error.h"
#include "files/interrupt_cleanup.h"
#include "files/open_file.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile(); // discards the output unless committed

    // A file that replaces an existing one keeps that file's mode and, as
    // far as we may give it, its owner and group; a new one gets 0666 less
    // the umask.
    std::optional<Failure> Create(const std::string &path);
    FILE *Stream() const { return stream_; }
    // Flushes and syncs the output, then gives it its name. Unless replace
    // is set, a file that took the name meanwhile stays, the output is
    // dropped and *existed says so.
    std::optional<Failure> Commit(bool replace = true, bool *existed = nullptr);

private:
    std::optional<Failure> CreateNamed(const std::string &directory,
                                       const std::optional<struct stat> &replaced);
    // Takes the new file's descriptor as the output's stream, with the
    // owner and mode of the file it replaces (or as created); closes it on
    // failure.
    std::optional<Failure> Adopt(int fd, const std::optional<struct stat> &replaced);
    std::optional<Failure> NameUnnamed(bool replace, bool *existed);
    std::optional<Failure> RenameTemporary(bool replace, bool *existed);
    void Discard();

    std::string path_;
    StreamBuffer buffer_;
    FILE *stream_ = nullptr;
    std::string temporary_; // a named temporary's name, while it exists
    std::unique_ptr<RegisteredName> registered_;
};

// The directory part of path, "." when it has none.
std::string DirectoryOf(const std::string &path);
