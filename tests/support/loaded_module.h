// The module under test, loaded the way a host loads it: from the file
// beside the test program, routines looked up by name.
#pragma once

#include "rq_sep.h"

#include <string>

struct LoadedModule {
    void *handle;
    FilterGetTitleFn getTitle;
    FilterProcFn filterProc;
};

// Loaded once per process; fails the calling test if it cannot be.
const LoadedModule &TheModule();

// Full path of the built module, beside the running test program.
std::string ModulePath();
