#include "program_directory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

std::string ProgramDirectory() {
#ifdef _WIN32
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string full(path, length);
    return full.substr(0, full.find_last_of("\\/") + 1);
#else
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    std::string full(path, length > 0 ? static_cast<size_t>(length) : 0);
    return full.substr(0, full.find_last_of('/') + 1);
#endif
}
