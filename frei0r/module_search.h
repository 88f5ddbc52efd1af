/*
 * The RQ_SEP module as the frei0r plug-in finds it: beside the plug-in
 * first (the build tree), then where an install puts it relative to the
 * plug-in's own folder, wherever the install's prefix was moved, and last
 * in the prefix the plug-in was built for, for a plug-in copied into a
 * frei0r folder of the user's own. Never through the current directory or
 * the loader's search path.
 */
#ifndef RQ_SEP_FREI0R_MODULE_SEARCH_H
#define RQ_SEP_FREI0R_MODULE_SEARCH_H

#include "module_loader.h"

#include <stddef.h>

/* Loads the module. On failure returns 0 with one line in error, of
 * errorSize bytes, naming each place looked at and why it failed. */
int FindFilterModule(LoadedModule *module, char *error, size_t errorSize);

#endif
