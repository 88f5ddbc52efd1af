#include "run/plugin_module.h"

#include "program_directory.h"
#include "values/display_name.h"

#include <unistd.h>

PluginModule::~PluginModule() { CloseFilterModule(&module_); }

bool PluginModule::Load(const std::string &path, std::string *error) {
    name_ = DisplayName(path.substr(path.find_last_of('/') + 1));
    char reason[1024];
    const ModuleLoad loaded = OpenFilterModule(path.c_str(), &module_, reason, sizeof reason);
    if (loaded == ModuleLoaded)
        return true;
    *error = (loaded == ModuleNotLoadable ? "cannot load the plug-in: " : "") + DisplayName(reason);
    return false;
}

std::string PluginModule::TitleUtf8() const {
    char utf8[1024];
    if (FilterModuleTitleUtf8(&module_, utf8, sizeof utf8))
        return utf8;
    // not Shift_JIS after all: the bytes as they are
    char title[256] = {0};
    int32_t first, second;
    module_.getTitle(0, title, &first, &second);
    title[sizeof title - 1] = '\0';
    return title;
}

std::string DefaultPluginPath() {
    std::string directory = ProgramDirectory();
    if (directory.empty())
        return RQ_SEP_INSTALLED_MODULE_PATH; // never a name relative to here
    std::string beside = directory + "RQ_SEP.so";
    if (access(beside.c_str(), F_OK) == 0)
        return beside;
    return directory + RQ_SEP_INSTALLED_MODULE;
}
