/*
 * The RQ_SEP module as the GIMP plug-in finds and loads it: beside the
 * plug-in first, then in the install prefix's library directory, never
 * through the current directory or the loader's search path.
 */
#ifndef RQ_SEP_GIMP_FILTER_MODULE_H
#define RQ_SEP_GIMP_FILTER_MODULE_H

#include "module_loader.h"

#include <glib.h>

typedef LoadedModule FilterModule;

/* Loads the module for the plug-in whose executable is pluginPath. On
 * failure returns FALSE and sets *error to a message to show (g_free it). */
gboolean FilterModuleLoad(const char *pluginPath, FilterModule *module, char **error);

/* The module's title in UTF-8 (g_free it), converted from the Shift_JIS
 * bytes the module gives. */
char *FilterModuleTitle(const FilterModule *module);

#endif
