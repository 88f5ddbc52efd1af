#include "loaded_module.h"

#include "program_directory.h"

#include <gtest/gtest.h>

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

LoadedModule Load() {
    LoadedModule module{};
    std::string path = ModulePath();
#ifdef _WIN32
    module.handle = LoadLibraryA(path.c_str());
#else
    module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (!module.handle)
        return module;
    module.getTitle = reinterpret_cast<FilterGetTitleFn>(Symbol(module.handle, "FilterGetTitle"));
    module.filterProc = reinterpret_cast<FilterProcFn>(Symbol(module.handle, "FilterProc"));
    return module;
}

} // namespace

std::string ModulePath() {
#ifdef _WIN32
    return ProgramDirectory() + "RQ_SEP.dll";
#else
    return ProgramDirectory() + "RQ_SEP.so";
#endif
}


const LoadedModule &TheModule() {
    static const LoadedModule module = Load();
    EXPECT_NE(module.handle, nullptr) << "cannot load " << ModulePath();
    EXPECT_NE(module.getTitle, nullptr) << "FilterGetTitle not exported";
    EXPECT_NE(module.filterProc, nullptr) << "FilterProc not exported";
    return module;
}
