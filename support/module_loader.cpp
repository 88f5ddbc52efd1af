/*
 * Loads a filter library from a path and looks up its two routines, returning an all-null
 * LoadedModule when the library cannot be opened.
 */
#include "module_loader.h"

#include "program_directory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

void *Symbol(void *handle, const char *name) {
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

} // namespace

LoadedModule LoadModule(const std::string &path) {
    LoadedModule module{};
#ifdef _WIN32
    module.handle = LoadLibraryA(path.c_str());
#else
    module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (!module.handle)
        return module;
    // Either pointer is null if the library lacks that name, so a non-null handle alone does not
    // mean both can be called.
    module.getTitle = reinterpret_cast<FilterGetTitleFn>(Symbol(module.handle, "FilterGetTitle"));
    module.filterProc = reinterpret_cast<FilterProcFn>(Symbol(module.handle, "FilterProc"));
    return module;
}

// The file name is appended as it stands, so the directory must already end in a separator.
std::string ModulePath() {
#ifdef _WIN32
    return ProgramDirectory() + "RQ_SEP.dll";
#else
    return ProgramDirectory() + "RQ_SEP.so";
#endif
}
