#include "rq_sep.h"

#include "../sepia/filter_run.h"

#if defined(_WIN32) && defined(__i386__)
/* Windows callers keep the stack only 4-byte aligned, and the vector
 * kernels keep 16- and 32-byte values on it. */
__attribute__((force_align_arg_pointer))
#endif
int32_t RQ_SEP_CALL FilterProc(intptr_t reserved, const FilterImageInfo *info,
                               const FilterRowProc *storeCell, const FilterRowProc *fetchCell) {
    (void)reserved;
    return FilterRun(info, storeCell, fetchCell, SepiaRowAt(SepiaWidestLevel()));
}
