/*
 * The row routines: fetch gathers row y's blue, green and red into the
 * module's buffer, store puts them back weighed at the run's strength, and
 * neither touches alpha. One run
 * at a time, as the page's workers run (each has its own module), so the
 * image being toned is this file's.
 */
#include "rgba_host.h"

#include "partial_tone.h"
#include "rq_sep.h"

#include <emscripten.h>
#include <stddef.h>

/* Called after every hundredth of the rows (rounded up) and the last. */
EM_JS(void, ReportRowsToned, (int32_t rows, int32_t height), {
    if (Module["onRowsToned"])
        Module["onRowsToned"](rows, height);
})

static struct {
    unsigned char *rgba;
    int32_t width, height, stored, step, percent;
    int misbehaved;
} Run;

/* The start of row, or a null pointer when the call is not the contract's. */
static unsigned char *RowOf(int32_t row, int32_t firstColumn, int32_t lastColumn) {
    if (row < 0 || row >= Run.height || firstColumn != 0 || lastColumn != Run.width - 1) {
        Run.misbehaved = 1;
        return NULL;
    }
    return Run.rgba + (size_t)row * (size_t)Run.width * 4;
}

static int32_t FetchRow(int32_t row, int32_t firstColumn, int32_t lastColumn, unsigned char *buffer,
                        int32_t hostArgument) {
    const unsigned char *rgba = RowOf(row, firstColumn, lastColumn);
    int32_t x;

    (void)hostArgument;
    if (!rgba)
        return 0;
    for (x = 0; x < Run.width; ++x, rgba += 4, buffer += 3) {
        buffer[0] = rgba[2];
        buffer[1] = rgba[1];
        buffer[2] = rgba[0];
    }
    return 1;
}

static int32_t StoreRow(int32_t row, int32_t firstColumn, int32_t lastColumn, unsigned char *buffer,
                        int32_t hostArgument) {
    unsigned char *rgba = RowOf(row, firstColumn, lastColumn);
    int32_t x;

    (void)hostArgument;
    if (!rgba)
        return 0;
    /* the row is still as it was fetched: what part strength weighs the
     * toning against */
    for (x = 0; x < Run.width; ++x, rgba += 4, buffer += 3) {
        rgba[0] = PartialTone(rgba[0], buffer[2], Run.percent);
        rgba[1] = PartialTone(rgba[1], buffer[1], Run.percent);
        rgba[2] = PartialTone(rgba[2], buffer[0], Run.percent);
    }
    ++Run.stored;
    if (Run.stored % Run.step == 0 || Run.stored == Run.height)
        ReportRowsToned(Run.stored, Run.height);
    return 1;
}

static int PercentIsValid(int32_t percent) { return percent >= 0 && percent <= 100; }

EMSCRIPTEN_KEEPALIVE int32_t RqSepToneRgba(unsigned char *rgba, int32_t width, int32_t height,
                                           int32_t percent) {
    const FilterImageInfo info = {width, height};
    const FilterRowProc storeCell = StoreRow;
    const FilterRowProc fetchCell = FetchRow;
    int32_t result;

    if (width <= 0 || height <= 0 || !PercentIsValid(percent))
        return 0;
    Run.rgba = rgba;
    Run.width = width;
    Run.height = height;
    Run.stored = 0;
    Run.step = height / 100 + (height % 100 != 0);
    Run.percent = percent;
    Run.misbehaved = 0;
    result = FilterProc(0, &info, &storeCell, &fetchCell);
    Run.rgba = NULL;
    return result == 1 && !Run.misbehaved && Run.stored == height;
}

EMSCRIPTEN_KEEPALIVE int32_t RqSepBlendRgba(unsigned char *blended, const unsigned char *original,
                                            const unsigned char *toned, int32_t bytes,
                                            int32_t percent) {
    int32_t i;

    if (bytes < 0 || !PercentIsValid(percent))
        return 0;
    for (i = 0; i < bytes; ++i)
        blended[i] = PartialTone(original[i], toned[i], percent);
    return 1;
}
