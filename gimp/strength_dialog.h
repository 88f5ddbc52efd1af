/*
 * The plug-in's dialog when it is run from the menu: the module's title,
 * the strength on a slider, over a preview of the layer toned at it (in 8
 * bits, as the display shows it, whatever the layer's depth).
 */
#ifndef RQ_SEP_GIMP_STRENGTH_DIALOG_H
#define RQ_SEP_GIMP_STRENGTH_DIALOG_H

#include "filter_module.h"

#include <libgimp/gimp.h>

/* Asks for the strength to tone drawable at, starting from *strength, under
 * title, the module's own. Returns FALSE when the user cancels, *strength then unchanged. */
gboolean AskStrength(const FilterModule *module, gint32 drawable, const char *title, int *strength);

#endif
