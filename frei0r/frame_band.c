/*
 * Tones one band by running the module's filterProc with FetchRow and StoreRow as its row
 * routines. ToneFrameBand keeps a BandRun on its stack and points the thread's active pointer at
 * it during the call, which is how the routines reach the band and its contract. Each routine asks
 * the contract first and converts pixels only if it agrees. When the run is not kept, the reason
 * is copied out and the input rows replace the output.
 */
#include "frame_band.h"

#include "bgr_rows.h"
#include "row_contract.h"

#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

typedef struct BandRun {
    const FrameBand *band;
    RowContract contract;
} BandRun;

static _Thread_local BandRun *active;
/* Calls from a thread running no band: such a call cannot tell whose run
 * it belongs to, so every run it may have come from fails. */
static atomic_uint strayCalls;

static BandRun *CallersRun(void) {
    if (!active)
        atomic_fetch_add(&strayCalls, 1);
    return active;
}

static size_t RowOffset(const FrameBand *band, int32_t row) {
    /* Widened before multiplying: row 20000 at width 40000 starts at byte 3200000000, past the
       range of int32_t. */
    return (size_t)row * (size_t)band->width * 4;
}

static int32_t RQ_SEP_CALL FetchRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                                    int32_t hostArgument) {
    BandRun *run = CallersRun();

    (void)hostArgument;
    if (!run || !RowContractFetch(&run->contract, row, first, last))
        return 0;
    PixelsToBgr(run->band->input + RowOffset(run->band, row), 4, run->band->width, buffer);
    return 1;
}

static int32_t RQ_SEP_CALL StoreRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                                    int32_t hostArgument) {
    BandRun *run = CallersRun();
    const FrameBand *band;

    (void)hostArgument;
    if (!run || !RowContractStore(&run->contract, row, first, last))
        return 0;
    band = run->band;
    BgrToPixels(buffer, band->input + RowOffset(band, row), 4, band->width, band->strength,
                band->output + RowOffset(band, row));
    return 1;
}

int ToneFrameBand(const LoadedModule *module, const FrameBand *band, char *failure,
                  size_t failureSize) {
    const FilterRowProc storeCell = StoreRow, fetchCell = FetchRow;
    const FilterImageInfo info = {band->width, band->rows};
    const unsigned strayBefore = atomic_load(&strayCalls);
    BandRun run;
    int32_t result;
    int kept;

    run.band = band;
    /* the input stays whole for the call, so no row need be kept aside */
    RowContractInit(&run.contract, band->width, band->rows, 0, "band");

    active = &run;
    result = module->filterProc(0, &info, &storeCell, &fetchCell);
    /* Cleared before run goes out of scope, so that a later call on this thread counts as stray
       instead of reaching a dead BandRun. */
    active = NULL;
    if (atomic_load(&strayCalls) != strayBefore)
        RowContractFail(&run.contract, "called back from another thread");
    kept = RowContractFinish(&run.contract, result);
    if (!kept) {
        /* The message lives in the contract, so it is copied out before RowContractFree. */
        snprintf(failure, failureSize, "the RQ_SEP module %s", run.contract.failure);
        /* memmove, because output may be the input itself. */
        memmove(band->output, band->input, RowOffset(band, band->rows));
    }
    RowContractFree(&run.contract);
    return kept;
}
