/*
 * Asks the system for the running program's path and cuts it after the last separator, so that the
 * module's path is plain concatenation. Outside Windows, /proc/self/exe is read first and the name
 * the kernel kept is the second choice.
 */
#include "program_directory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <cstdlib>
#include <sys/auxv.h>
#include <unistd.h>
#endif

std::string ProgramDirectory() {
#ifdef _WIN32
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string full(path, length);
    return full.substr(0, full.find_last_of("\\/") + 1);
#else
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string full;
    if (length > 0) {
        // readlink writes no terminator, so the length has to be given.
        full.assign(path, static_cast<size_t>(length));
    } else {
        // Without /proc: the name the program was started by, which the
        // kernel keeps; resolved now, before anything changes directory.
        const char *started = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
        if (started && realpath(started, path))
            full = path;
    }
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0: an empty path yields
    // an empty directory.
    return full.substr(0, full.find_last_of('/') + 1);
#endif
}

std::string ModulePath() {
#ifdef _WIN32
    return ProgramDirectory() + "RQ_SEP.dll";
#else
    return ProgramDirectory() + "RQ_SEP.so";
#endif
}
