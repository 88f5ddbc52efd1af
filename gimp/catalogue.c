/*
 * Binds the message domain to the first candidate place that is a directory.
 */
#include "catalogue.h"

#include "shipped_files.h"

#include <glib/gi18n-lib.h>

const char *BindCatalogue(const char *pluginPath) {
    /* Once set, it is kept for later calls, which skip the search; while it is NULL, each call
       searches again. */
    static char *bound;
    char **places = ShippedFilePlaces(pluginPath, "locale", RQ_SEP_GIMP_LOCALE_FROM_PLUGIN,
                                      RQ_SEP_GIMP_INSTALLED_LOCALE);
    char **place;

    for (place = places; *place && !bound; ++place)
        if (g_file_test(*place, G_FILE_TEST_IS_DIR))
            bound = g_strdup(*place);
    g_strfreev(places);
    if (bound) {
        bindtextdomain(GETTEXT_PACKAGE, bound);
        bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    }
    return bound;
}
