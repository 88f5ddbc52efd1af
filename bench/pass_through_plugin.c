/* A module with RQ_SEP's interface that hands every row back unchanged:
 * what a job costs with no filter at all, to weigh the filter's share. */
#include "rq_sep.h"

#include <stdlib.h>

int32_t RQ_SEP_CALL FilterGetTitle(intptr_t reserved, char *title, int32_t *firstWord,
                                   int32_t *secondWord) {
    (void)reserved;
    title[0] = '-';
    title[1] = 0;
    *firstWord = 0;
    *secondWord = 10;
    return 1;
}

int32_t RQ_SEP_CALL FilterProc(intptr_t reserved, const FilterImageInfo *info,
                               const FilterRowProc *storeCell, const FilterRowProc *fetchCell) {
    unsigned char *buffer = calloc((size_t)info->width * 3 + FilterRowSlack, 1);
    int32_t y;

    (void)reserved;
    if (!buffer)
        return 0;
    for (y = 0; y < info->height; ++y) {
        (*fetchCell)(y, 0, info->width - 1, buffer, -1);
        (*storeCell)(y, 0, info->width - 1, buffer, -1);
    }
    free(buffer);
    return 1;
}
