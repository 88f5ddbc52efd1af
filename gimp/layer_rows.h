/*
 * FilterProc over a GIMP layer: the row routines read the layer one row at
 * a time at its own depth (layer_samples.h), hand the module its blue,
 * green, red row in 8 bits, and write what it stores, weighed back in at
 * that depth, into the layer's shadow buffer, alpha left as it was. Only the rows and
 * columns of the selection's bounds are handed out; merging the shadow
 * buffer afterwards applies the selection as GIMP's own filters do.
 *
 * The module is checked, not trusted, as every host checks it: rows outside
 * the area, out of order or fetched too far ahead, columns other than the
 * whole row and calls from another thread are refused and fail the run,
 * which then leaves the layer untouched.
 */
#ifndef RQ_SEP_GIMP_LAYER_ROWS_H
#define RQ_SEP_GIMP_LAYER_ROWS_H

#include "filter_module.h"
#include "layer_samples.h"

#include <libgimp/gimp.h>

/* Runs the module over the area of source into destination, read and
 * written as samples, at strength percent of its toning, updating GIMP's
 * progress bar when showProgress says. On failure returns FALSE and sets
 * *error (g_free it); destination then holds a partial result. */
gboolean FilterBufferRows(const FilterModule *module, GeglBuffer *source, GeglBuffer *destination,
                          const LayerSamples *samples, const GeglRectangle *area, int strength,
                          gboolean showProgress, char **error);

/* Runs the module over the area of the drawable into its shadow buffer,
 * at strength percent of its toning, updating GIMP's progress bar. On failure returns FALSE and
 * sets *error (g_free it); the shadow buffer then holds a partial result, not merged. */
gboolean FilterLayerRows(const FilterModule *module, gint32 drawable, const GeglRectangle *area,
                         int strength, char **error);

#endif
