/*
 * Tries the candidate module paths in order and stops at the first that loads. If none does, the
 * caller gets one message with the reason for each path.
 */
#include "filter_module.h"

#include "shipped_files.h"

#include <glib/gi18n-lib.h>

gboolean FilterModuleLoad(const char *pluginPath, FilterModule *module, char **error) {
    char **places = ShippedFilePlaces(pluginPath, "RQ_SEP.so", RQ_SEP_GIMP_MODULE_FROM_PLUGIN,
                                      RQ_SEP_GIMP_INSTALLED_MODULE);
    GString *tried = g_string_new(_("The RQ_SEP module was not found or could not be loaded. "
                                    "It was looked for in these places:"));
    gboolean loaded = FALSE;
    char **place;

    for (place = places; *place && !loaded; ++place) {
        char reason[1024];
        loaded = OpenFilterModule(*place, module, reason, sizeof reason) == ModuleLoaded;
        if (!loaded)
            g_string_append_printf(tried, "\n%s", reason);
    }
    *error = loaded ? NULL : g_string_free(tried, FALSE);
    /* On failure the string's buffer has already passed to the caller through *error; on success
       nobody needs the text. */
    if (loaded)
        g_string_free(tried, TRUE);
    g_strfreev(places);
    return loaded;
}

char *FilterModuleTitle(const FilterModule *module) {
    /* The result is duplicated because this buffer ends with the call. */
    char utf8[1024];
    return g_strdup(FilterModuleTitleUtf8(module, utf8, sizeof utf8) ? utf8 : "RQ_SEP");
}
