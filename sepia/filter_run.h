/*
 * The filter run behind FilterProc, with the row routine as a parameter so
 * that tests can run it on each instruction set level.
 */
#ifndef RQ_SEP_SEPIA_FILTER_RUN_H
#define RQ_SEP_SEPIA_FILTER_RUN_H

#include "row_kernels.h"
#include "rq_sep.h"

#ifdef __cplusplus
extern "C" {
#endif

/* FilterProc with recolourRow in place of the widest level's routine. */
int32_t FilterRun(const FilterImageInfo *info, const FilterRowProc *storeCell,
                  const FilterRowProc *fetchCell, SepiaRowFn recolourRow);

#ifdef __cplusplus
}
#endif

#endif
