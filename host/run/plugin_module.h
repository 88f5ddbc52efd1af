// A filter plug-in loaded the way an image application loads one: the
// module file opened by its full path, its routines looked up by name.
#pragma once

#include "module_loader.h"
#include "rq_sep.h"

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

    FilterProcFn FilterProc() const { return module_.filterProc; }

    // The title as the module gives it, converted from Shift_JIS to UTF-8.
    std::string TitleUtf8() const;
    // The module's file name, as messages show it.
    const std::string &Name() const { return name_; }

private:
    LoadedModule module_{};
    std::string name_;
};

// The module that was built or installed with this program: beside it, or
// in the module folder relative to it. Never looked for in the current
// directory or the loader's search path. When there is none, returns
// nothing and says in *error where it looked.
std::optional<std::string> FindDefaultPlugin(std::string *error);
