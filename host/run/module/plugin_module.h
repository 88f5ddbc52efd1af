// A filter plug-in loaded the way an image application loads one: the
// module file opened by its full path, its routines looked up by name.
#pragma once

#include "module_loader.h"
#include "rq_sep.h"
#include "run/module/isolated_module.h"

#include <optional>
#include <string>

class PluginModule {
public:
    PluginModule() = default;
    PluginModule(const PluginModule &) = delete;
    PluginModule &operator=(const PluginModule &) = delete;
    ~PluginModule();

    // Loads path; on failure returns false and says why in *error.
    bool Load(const std::string &path, std::string *error);
    // Runs path in a box of its own for each file, never in ours, held to
    // terms: loaded there first to be checked and asked for its title.
    // timeout: the silence after which a file fails.
    bool LoadIsolated(const std::string &path, int timeoutMilliseconds, const ModuleBoxTerms &terms,
                      std::string *error);

    FilterProcFn FilterProc() const { return module_.filterProc; }
    // Set when the module runs in a process of its own.
    const std::optional<IsolatedModule> &Isolated() const { return isolated_; }
    // What the box's sandbox lacks on this system (ModuleSandboxGap bits).
    int32_t SandboxGaps() const { return sandboxGaps_; }

    // The title as the module gives it, cut at the contract's length,
    // converted from Shift_JIS to UTF-8 and its controls escaped.
    std::string TitleUtf8() const;
    // The module's file name, as messages show it.
    const std::string &Name() const { return name_; }

private:
    LoadedModule module_{};
    std::string name_;
    std::optional<IsolatedModule> isolated_;
    std::string isolatedTitle_;
    int32_t sandboxGaps_ = 0;
};

// The module that was built or installed with this program: beside it, or
// in the module folder relative to it. Never looked for in the current
// directory or the loader's search path. When there is none, returns
// nothing and says in *error where it looked.
std::optional<std::string> FindDefaultPlugin(std::string *error);
