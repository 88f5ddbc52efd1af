/*
 * Runs the filter over the host's image by handing FilterRun the row routine that SepiaRowAt gives
 * for SepiaWidestLevel's result.
 */
#include "rq_sep.h"

#include "filter_run.h"

int32_t RQ_SEP_CALL FilterProc(intptr_t reserved, const FilterImageInfo *info,
                               const FilterRowProc *storeCell, const FilterRowProc *fetchCell) {
    (void)reserved;
    return FilterRun(info, storeCell, fetchCell, SepiaRowAt(SepiaWidestLevel()));
}
