/*
 * Makes a directory and its missing parents, treating one that already exists as success and
 * turning a failed mkdir's errno into a message.
 */
#include "files/output_directory.h"

#include "values/display_name.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

bool IsDirectory(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// mkdir -p: each missing component in turn, from the top.
int MakeWithParents(const std::string &directory) {
    // Starting at 1 skips the root's slash: "/a/b" makes "/a", then "/a/b", where npos makes
    // substr take the whole path.
    for (size_t end = directory.find('/', 1);; end = directory.find('/', end + 1)) {
        const std::string part = directory.substr(0, end);
        // EEXIST counts as failure only where the name is no directory, and is then reported as
        // ENOTDIR.
        if (mkdir(part.c_str(), 0777) != 0 && !(errno == EEXIST && IsDirectory(part)))
            return errno == EEXIST ? ENOTDIR : errno;
        if (end == std::string::npos)
            return 0;
    }
}

} // namespace

bool MakeOutputDirectory(const std::string &directory, std::string *error) {
    if (IsDirectory(directory))
        return true;
    if (const int failed = MakeWithParents(directory)) {
        *error = failed == ENOTDIR
                     ? DisplayName(directory) + " is not a directory"
                     : "cannot create " + DisplayName(directory) + ": " + std::strerror(failed);
        return false;
    }
    return true;
}
