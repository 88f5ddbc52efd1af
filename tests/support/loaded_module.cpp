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
        char error[512];
        ASSERT_EQ(OpenFilterModule(ModulePath().c_str(), &Module(), error, sizeof error),
                  ModuleLoaded)
            << error;
    }
};

testing::Environment *const Registered = testing::AddGlobalTestEnvironment(new ModuleEnvironment);

} // namespace

const LoadedModule &TheModule() { return Module(); }
