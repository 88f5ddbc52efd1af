/*
 * Tries up to three paths for the module in turn and stops at the first that OpenFilterModule
 * loads. PluginFolder finds the folder that the first two are built from. TryLoad appends the
 * reason for each failure to the caller's error text, tracking its length in the shared Search,
 * and FindFilterModule empties that text on success. _GNU_SOURCE must precede the headers, as
 * dladdr needs it.
 */
#define _GNU_SOURCE
#include "module_search.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct Search {
    LoadedModule *module;
    char *error;
    size_t errorSize, used;
} Search;

static int TryLoad(Search *search, const char *path) {
    char why[1024];
    int written;

    if (OpenFilterModule(path, search->module, why, sizeof why) == ModuleLoaded)
        return 1;
    written = snprintf(search->error + search->used, search->errorSize - search->used, "%s%s",
                       search->used ? "; " : "", why);
    /* snprintf returns the full length even when it cuts the text, so used stops at errorSize - 1:
       with 10 bytes and a 15-byte reason it becomes 9, leaving the next call room for the
       terminator alone. */
    if (written > 0)
        search->used += (size_t)written < search->errorSize - search->used
                            ? (size_t)written
                            : search->errorSize - search->used - 1;
    return 0;
}

/* An object of the plug-in's own, to ask the loader which file holds it. */
static const char anchor;

/* The plug-in's own folder, resolved now, since a host may load it by a
 * relative name; empty when it cannot be told. */
static void PluginFolder(char *folder, size_t size) {
    Dl_info self;
    char *slash;

    folder[0] = '\0';
    if (!dladdr(&anchor, &self) || !self.dli_fname || !realpath(self.dli_fname, folder))
        return;
    slash = strrchr(folder, '/');
    if (slash && (size_t)(slash - folder) < size)
        *slash = '\0';
}

static int EndsWith(const char *text, const char *end) {
    const size_t length = strlen(text), endLength = strlen(end);
    return length >= endLength && strcmp(text + length - endLength, end) == 0;
}

int FindFilterModule(LoadedModule *module, char *error, size_t errorSize) {
    char folder[PATH_MAX], beside[PATH_MAX + 32], installed[PATH_MAX + 64];
    Search search = {module, error, errorSize, 0};
    int prefix;

    error[0] = '\0';
    PluginFolder(folder, sizeof folder);
    snprintf(beside, sizeof beside, "%s/%s", folder, RQ_SEP_FREI0R_MODULE_FILE);
    /* The slash in front makes the match begin at a whole folder name. */
    prefix = EndsWith(folder, "/" RQ_SEP_FREI0R_PLUGIN_INSTALL_DIR);
    snprintf(installed, sizeof installed, "%s/%s", folder, RQ_SEP_FREI0R_MODULE_FROM_PLUGIN);
    /* With an empty folder the first path would start at the root, so it is skipped. */
    if ((folder[0] && TryLoad(&search, beside)) || (prefix && TryLoad(&search, installed)) ||
        TryLoad(&search, RQ_SEP_FREI0R_INSTALLED_MODULE)) {
        error[0] = '\0';
        return 1;
    }
    return 0;
}
