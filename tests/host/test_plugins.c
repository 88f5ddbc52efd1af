/* Modules that load but cannot serve as the filter: one without the
 * routines, one whose run fails. The host must report both. */
#include "rq_sep.h"

#ifdef FAILING_PLUGIN
int32_t FilterGetTitle(intptr_t reserved, char *title, int32_t *firstWord, int32_t *secondWord) {
    (void)reserved;
    title[0] = 'x';
    title[1] = 0;
    *firstWord = 0;
    *secondWord = 10;
    return 1;
}

int32_t FilterProc(intptr_t reserved, const FilterImageInfo *info, const FilterRowProc *storeCell,
                   const FilterRowProc *fetchCell) {
    (void)reserved, (void)info, (void)storeCell, (void)fetchCell;
    return 0;
}
#else
int NotAFilter(void);
int NotAFilter(void) { return 0; }
#endif
