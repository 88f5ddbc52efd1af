#include "loaded_module.h"

#include <gtest/gtest.h>

const LoadedModule &TheModule() {
    static const LoadedModule module = LoadModule(ModulePath());
    EXPECT_NE(module.handle, nullptr) << "cannot load " << ModulePath();
    EXPECT_NE(module.getTitle, nullptr) << "FilterGetTitle not exported";
    EXPECT_NE(module.filterProc, nullptr) << "FilterProc not exported";
    return module;
}
