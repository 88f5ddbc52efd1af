/*
 * Opens a filter plug-in either in this process or in a box of its own, and searches the places
 * where the default module may be. Load fills module_ and leaves isolated_ empty; LoadIsolated
 * fills isolated_ and its title and leaves module_ as it was. TitleUtf8 goes by which of the two
 * was used, so one of them must have succeeded before it is called.
 */
#include "run/module/plugin_module.h"

#include "program_directory.h"
#include "values/display_name.h"

#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <vector>

PluginModule::~PluginModule() { CloseFilterModule(&module_); }

bool PluginModule::Load(const std::string &path, std::string *error) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path becomes
    // the name.
    name_ = DisplayName(path.substr(path.find_last_of('/') + 1));
    char reason[1024];
    const ModuleLoad loaded = OpenFilterModule(path.c_str(), &module_, reason, sizeof reason);
    if (loaded == ModuleLoaded)
        return true;
    *error = (loaded == ModuleNotLoadable ? "cannot load the plug-in: " : "") + DisplayName(reason);
    return false;
}

bool PluginModule::LoadIsolated(const std::string &path, int timeoutMilliseconds,
                                const ModuleBoxTerms &terms, std::string *error) {
    name_ = DisplayName(path.substr(path.find_last_of('/') + 1));
    IsolatedModule isolated{path, name_, timeoutMilliseconds, terms};
    std::optional<std::string> title = IsolatedTitle(isolated, &sandboxGaps_, error);
    if (!title)
        return false;
    // Set only once the box has answered with a title, so a failed load leaves Isolated() empty.
    isolated_ = isolated;
    isolatedTitle_ = *title;
    return true;
}

std::string PluginModule::TitleUtf8() const {
    std::string title = isolatedTitle_;
    if (!isolated_) {
        char given[256] = {0};
        int32_t first, second;
        module_.getTitle(0, given, &first, &second);
        // The strnlen bound holds even if the module writes no terminator, and the zeroed buffer
        // makes an untouched one an empty title.
        title.assign(given, strnlen(given, FilterTitleBytes - 1));
    }
    char utf8[64];
    // not Shift_JIS after all: the bytes as they are
    return DisplayName(FilterTitleToUtf8(title.c_str(), utf8, sizeof utf8) ? utf8 : title);
}

std::optional<std::string> FindDefaultPlugin(std::string *error) {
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
        if (access(place.c_str(), F_OK) == 0)
            return place;
        looked += (looked.empty() ? "" : " and ") + DisplayName(place);
    }
    *error =
        "cannot find the RQ_SEP module; looked for " + looked + "; give its path with --plugin";
    return std::nullopt;
}
