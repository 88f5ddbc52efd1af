/*
 * Where the plug-in finds what it ships with (the module, its catalogue):
 * beside the plug-in first, as a user's own plug-in folder holds them, then
 * where an install put them, found from the plug-in's own folder so that a
 * moved prefix still works, then under the prefix it was built for. Never
 * through the current directory or a search path.
 */
#ifndef RQ_SEP_GIMP_SHIPPED_FILES_H
#define RQ_SEP_GIMP_SHIPPED_FILES_H

#include <glib.h>

/* The places to try, in order, for what lies beside the plug-in as
 * besideName, fromPlugin away from an installed plug-in's folder, or at
 * installed: a NULL-ended list (g_strfreev it). pluginPath is argv[0]. */
char **ShippedFilePlaces(const char *pluginPath, const char *besideName, const char *fromPlugin,
                         const char *installed);

#endif
