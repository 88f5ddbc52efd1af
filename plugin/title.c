#include "rq_sep.h"

/* "セピア" in Shift_JIS with its terminating zero. Kept as bytes: hosts
 * display it in code page 932 and the module never converts it. */
static const char Title[7] = {'\x83', '\x5A', '\x83', '\x73', '\x83', '\x41', '\x00'};

int32_t RQ_SEP_CALL FilterGetTitle(intptr_t reserved, char *title, int32_t *firstWord,
                                   int32_t *secondWord) {
    int i;

    (void)reserved;
    /* byte by byte: the DLL links no string routines */
    for (i = 0; i < 7; ++i)
        title[i] = Title[i];
    *firstWord = 0;
    *secondWord = 10;
    return 1;
}
