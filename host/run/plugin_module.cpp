/*
 * Opens a filter plug-in, keeps its handle for the object's lifetime and gives its names in a form
 * fit for messages. A separate search finds the default module by trying fixed places in order; it
 * returns a path and loads nothing.
 */
#include "run/plugin_module.h"

#include "program_directory.h"
#include "values/display_name.h"

#include <unistd.h>

#include <filesystem>
#include <vector>

// Runs also when Load failed or was never called; module_ then starts from its zeroed state.
PluginModule::~PluginModule() { CloseFilterModule(&module_); }

bool PluginModule::Load(const std::string &path, std::string *error) {
    // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, so the whole path is the
    // name. It is set before loading, so a failed load has it too.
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
    // Ends the string even if the module filled all 256 bytes.
    title[sizeof title - 1] = '\0';
    return title;
}

std::optional<std::string> FindDefaultPlugin(std::string *error) {
    // Names are appended to it directly, so it has to end with a slash.
    const std::string directory = ProgramDirectory();
    // never a name relative to here
    const std::vector<std::string> places =
        directory.empty()
            ? std::vector<std::string>{RQ_SEP_INSTALLED_MODULE_PATH}
            : std::vector<std::string>{directory + "RQ_SEP.so",
                                       std::filesystem::path(directory + RQ_SEP_INSTALLED_MODULE)
                                           .lexically_normal()
                                           .string()};
    std::string looked;
    for (const std::string &place : places) {
        // Tests existence alone: the first file found wins, even if it later fails to load.
        if (access(place.c_str(), F_OK) == 0)
            return place;
        looked += (looked.empty() ? "" : " and ") + DisplayName(place);
    }
    *error =
        "cannot find the RQ_SEP module; looked for " + looked + "; give its path with --plugin";
    return std::nullopt;
}
