/*
 * FilterProc over a band of a frame's rows, each band a run of its own:
 * the row routines hand the module the band's rows, red, green, blue and
 * alpha in memory turned into its blue, green, red, and put back what it
 * stores, weighed against the input at part strength, with the input's
 * alpha. The output may be the input itself: a pixel is read before it is
 * written, and a band's rows are its own.
 *
 * The module is checked as every host checks it (the row contract); the
 * row routines take no context, so each thread finds its band through a
 * thread-local pointer, and a call from any other thread is refused.
 */
#ifndef RQ_SEP_FREI0R_FRAME_BAND_H
#define RQ_SEP_FREI0R_FRAME_BAND_H

#include "module_loader.h"

#include <stddef.h>
#include <stdint.h>

typedef struct FrameBand {
    const unsigned char *input; /* the band's first row, 4 bytes a pixel */
    unsigned char *output;
    int32_t width, rows;
    int strength; /* percent of the toning kept */
} FrameBand;

/* Runs the module over the band. On a misbehaviour of the module returns 0
 * with it said in failure, of failureSize bytes; the band's output rows
 * then hold its input. */
int ToneFrameBand(const LoadedModule *module, const FrameBand *band, char *failure,
                  size_t failureSize);

#endif
