// What an output's name leads to. Only a regular file, or a name not taken
// yet, is written aside and renamed into place; renaming over a device, a
// FIFO or a socket would replace it by a plain file that nobody reads, so
// those are written in order, as standard output is. A symbolic link is
// followed, so that the link stays and the file it points to is replaced.
#pragma once

#include "files/open_file.h"
#include "values/host_error.h"

#include <optional>
#include <string>

struct OutputTarget {
    std::string path; // where a link leads, else the name itself
    bool inOrder = false;
};

// Whether name leads to something other than a regular file or a
// directory, and so is written in order.
bool IsWrittenInOrder(const std::string &name);

// On failure (a dangling link, a name that cannot be looked up) returns
// nothing and says why in *failure.
std::optional<OutputTarget> ResolveOutput(const std::string &name, Failure *failure);

// Opens an in-order target for writing; null on failure, said in *failure.
OpenFile OpenInOrder(const std::string &path, Failure *failure);
