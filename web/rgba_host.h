/*
 * The web page's host: an RGBA image in the module's linear memory, toned
 * through FilterProc a row at a time, alpha left as it is.
 */
#ifndef RQ_SEP_WEB_RGBA_HOST_H
#define RQ_SEP_WEB_RGBA_HOST_H

#include <stdint.h>

/* Tones width x height pixels of red, green, blue, alpha in place (rows of
 * 4 * width bytes, top first) at percent strength, 0 to 100, blended as
 * rq-sep's --strength blends. Returns 1, or 0 when FilterProc failed or
 * called the row routines other than the contract says, or percent is out
 * of range, in which case the image may be partly toned. The page calls the
 * module's title routine itself, and reports progress through
 * Module.onRowsToned(rows, height). */
int32_t RqSepToneRgba(unsigned char *rgba, int32_t width, int32_t height, int32_t percent);

/* Writes into blended the bytes of original and toned (each bytes long)
 * weighed at percent, as the toning above weighs them: how the page shows
 * a strength on its preview without toning the preview again. Returns 1, or
 * 0 when percent or bytes is out of range. */
int32_t RqSepBlendRgba(unsigned char *blended, const unsigned char *original,
                       const unsigned char *toned, int32_t bytes, int32_t percent);

#endif
