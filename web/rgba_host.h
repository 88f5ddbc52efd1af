/*
 * The web page's host: an RGBA image in the module's linear memory, toned
 * through FilterProc a row at a time, alpha left as it is.
 */
#ifndef RQ_SEP_WEB_RGBA_HOST_H
#define RQ_SEP_WEB_RGBA_HOST_H

#include <stdint.h>

/* Tones width x height pixels of red, green, blue, alpha in place (rows of
 * 4 * width bytes, top first). Returns 1, or 0 when FilterProc failed or
 * called the row routines other than the contract says, in which case the
 * image may be partly toned. The page calls the module's title routine
 * itself, and reports progress through Module.onRowsToned(rows, height). */
int32_t RqSepToneRgba(unsigned char *rgba, int32_t width, int32_t height);

#endif
