/* Modules that load but do not serve as the filter, one per way a foreign
 * module can go wrong; the build makes one module per MISBEHAVIOUR. The
 * host must refuse each with its own message and write nothing. The one
 * that passes rows through unchanged serves the benchmark, to weigh what
 * the filter itself costs. The one that misbehaves by width serves hosts
 * that cannot swap modules cheaply (GIMP, slow to start): an image 100 +
 * N pixels wide gets misbehaviour N. */
#include "rq_sep.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define PASSES_ROWS_THROUGH 0
#define NO_ROUTINES 1
#define RETURNS_ZERO 2
#define SKIPS_A_ROW 3
#define WRONG_LAST_COLUMN 4
#define STORES_TOO_FEW_ROWS 5
#define FETCHES_PAST_THE_HEIGHT 6
#define STORES_PAST_THE_HEIGHT 7
#define CALLS_FROM_ANOTHER_THREAD 8
#define FETCHES_A_ROW_AHEAD 9
#define FETCHES_EVERY_ROW_FIRST 10
#define COUNTS_RUNS_AT_ONCE 11
#define BY_WIDTH 99

#if MISBEHAVIOUR == NO_ROUTINES
int NotAFilter(void);
int NotAFilter(void) { return 0; }
#else

int32_t RQ_SEP_CALL FilterGetTitle(intptr_t reserved, char *title, int32_t *firstWord,
                                   int32_t *secondWord) {
    (void)reserved;
    title[0] = 'x';
    title[1] = 0;
    *firstWord = 0;
    *secondWord = 10;
    return 1;
}

struct Call {
    FilterRowProc routine;
    unsigned char *buffer;
    int32_t last;
};

static void *CallFromHere(void *argument) {
    struct Call *call = argument;
    call->routine(0, 0, call->last, call->buffer, -1);
    return NULL;
}

/* Orders the contract allows but a host with one row aside gets wrong:
 * each row fetched while an earlier one is still to be stored. */
static void FetchAhead(const FilterRowProc *storeCell, const FilterRowProc *fetchCell,
                       int32_t width, int32_t height, int32_t ahead) {
    const size_t rowBytes = (size_t)width * 3 + FilterRowSlack;
    unsigned char *rows = calloc(rowBytes, (size_t)ahead + 1);
    int32_t y;

    for (y = 0; rows && y < height + ahead; ++y) {
        if (y < height)
            (*fetchCell)(y, 0, width - 1, rows + rowBytes * (size_t)(y % (ahead + 1)), -1);
        if (y >= ahead)
            (*storeCell)(y - ahead, 0, width - 1,
                         rows + rowBytes * (size_t)((y - ahead) % (ahead + 1)), -1);
    }
    free(rows);
}

/* How many runs of FilterProc overlap, at most, written to the file that
 * RQ_SEP_TEST_RUNS_FILE names: each run lingers so that the host's other
 * workers, if it has any, overlap it. */
static pthread_mutex_t runsLock = PTHREAD_MUTEX_INITIALIZER;
static int runsNow, runsAtMost;

static void CountRun(int change) {
    FILE *file;

    pthread_mutex_lock(&runsLock);
    runsNow += change;
    if (runsNow > runsAtMost)
        runsAtMost = runsNow;
    file = fopen(getenv("RQ_SEP_TEST_RUNS_FILE"), "w");
    if (file) {
        fprintf(file, "%d\n", runsAtMost);
        fclose(file);
    }
    pthread_mutex_unlock(&runsLock);
}

/* Rows straight through, unchanged, except where the misbehaviour says. */
int32_t RQ_SEP_CALL FilterProc(intptr_t reserved, const FilterImageInfo *info,
                               const FilterRowProc *storeCell, const FilterRowProc *fetchCell) {
    const int32_t width = info->width, height = info->height;
    const int32_t behaviour = MISBEHAVIOUR == BY_WIDTH ? width - 100 : MISBEHAVIOUR;
    unsigned char *buffer = calloc((size_t)width * 3 + FilterRowSlack, 1);
    int32_t y, last = width - 1, rows = height;

    (void)reserved;
    if (!buffer || behaviour == RETURNS_ZERO) {
        free(buffer);
        return 0;
    }
    if (behaviour == WRONG_LAST_COLUMN)
        last = width;
    if (behaviour == STORES_TOO_FEW_ROWS)
        rows = height - 1;
    if (behaviour == FETCHES_A_ROW_AHEAD || behaviour == FETCHES_EVERY_ROW_FIRST) {
        FetchAhead(storeCell, fetchCell, width, height,
                   behaviour == FETCHES_A_ROW_AHEAD ? 1 : height);
        rows = 0;
    }
    if (behaviour == COUNTS_RUNS_AT_ONCE) {
        CountRun(1);
        usleep(100000);
        CountRun(-1);
    }
    if (behaviour == CALLS_FROM_ANOTHER_THREAD) {
        struct Call call = {*fetchCell, buffer, last};
        pthread_t thread;
        if (pthread_create(&thread, NULL, CallFromHere, &call) == 0)
            pthread_join(thread, NULL);
    }
    for (y = 0; y < rows; ++y) {
        if (behaviour == SKIPS_A_ROW && y == 1)
            continue;
        (*fetchCell)(y, 0, last, buffer, -1);
        (*storeCell)(y, 0, last, buffer, -1);
    }
    if (behaviour == FETCHES_PAST_THE_HEIGHT)
        (*fetchCell)(height, 0, last, buffer, -1);
    if (behaviour == STORES_PAST_THE_HEIGHT)
        (*storeCell)(height, 0, last, buffer, -1);
    free(buffer);
    return 1;
}
#endif
