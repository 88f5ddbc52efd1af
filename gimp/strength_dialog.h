/*
 * The plug-in's dialog when it is run from the menu: the strength on a
 * slider, over a preview of the layer toned at it.
 */
#ifndef RQ_SEP_GIMP_STRENGTH_DIALOG_H
#define RQ_SEP_GIMP_STRENGTH_DIALOG_H

#include "filter_module.h"

#include <libgimp/gimp.h>

/* Asks for the strength to tone drawable at, starting from *strength, under
 * title. Returns FALSE when the user cancels, *strength then unchanged. */
gboolean AskStrength(const FilterModule *module, gint32 drawable, const char *title, int *strength);

#endif
