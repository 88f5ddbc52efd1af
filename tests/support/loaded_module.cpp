#include "loaded_module.h"

#include <gtest/gtest.h>

namespace {

LoadedModule &Module() {
    static LoadedModule module{};
    return module;
}

// Loaded before any test runs: a module that does not load, or lacks a
// routine, fails the run at once instead of crashing a test on a null call.
class ModuleEnvironment : public testing::Environment {
public:
    void SetUp() override {
        Module() = LoadModule(ModulePath());
        ASSERT_NE(Module().handle, nullptr) << "cannot load " << ModulePath();
        ASSERT_NE(Module().getTitle, nullptr) << "FilterGetTitle not exported";
        ASSERT_NE(Module().filterProc, nullptr) << "FilterProc not exported";
    }
};

testing::Environment *const Registered = testing::AddGlobalTestEnvironment(new ModuleEnvironment);

} // namespace

const LoadedModule &TheModule() { return Module(); }
