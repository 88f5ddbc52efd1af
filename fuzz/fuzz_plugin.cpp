/*
 * Loads the default plug-in on the first call and returns that same module to every caller; if
 * loading fails, it prints the error and aborts.
 */
#include "fuzz_plugin.h"

#include <cstdio>
#include <cstdlib>
#include <string>

const PluginModule &FuzzPlugin() {
    static PluginModule *plugin = [] {
        auto *loaded = new PluginModule;
        std::string error;
        std::optional<std::string> path = FindDefaultPlugin(&error);
        if (!path || !loaded->Load(*path, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return loaded;
    }();
    return *plugin;
}
