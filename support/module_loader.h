// Loading a filter module the way a host does: LoadLibrary or dlopen of
// its file, routines looked up by name.
#pragma once

#include "rq_sep.h"

#include <string>

struct LoadedModule {
    void *handle;
    FilterGetTitleFn getTitle;
    FilterProcFn filterProc;
};

// A null handle when the file cannot be loaded; null routines when it
// lacks them. Never unloaded.
LoadedModule LoadModule(const std::string &path);

// Full path of the built module, beside the running program.
std::string ModulePath();
