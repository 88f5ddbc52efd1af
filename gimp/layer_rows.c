/*
 * Runs the module over a GEGL buffer by lending it two row callbacks. FilterBufferRows fills a
 * LayerRows on its stack, publishes it through active and calls filterProc; the module then pulls
 * rows with FetchRow and hands them back with StoreRow. Both use the row's slot in the contract:
 * the fetch leaves the original samples there, and the store blends the toned bytes into them
 * before writing. The contract judges the calls as they come, and RowContractFinish gives the
 * verdict once the module returns.
 */
#include "layer_rows.h"

#include "row_contract.h"

#include <string.h>

typedef struct LayerRows {
    GeglBuffer *source, *destination;
    LayerSamples samples;
    GeglRectangle area;
    int strength; /* percent of the toning kept */
    gboolean showProgress;
    RowContract contract; /* its slots hold the rows in the layer's layout */
    GThread *thread;      /* the one running FilterProc */
} LayerRows;

/* The row routines take no context; one filter runs at a time here. */
static LayerRows *active;

/* Recording the failure in the contract makes the run fail even if the module ignores the 0 that
   its callback returns. */
static gboolean FromTheFiltersThread(LayerRows *rows) {
    if (g_thread_self() == rows->thread)
        return TRUE;
    RowContractFail(&rows->contract, "called back from another thread");
    return FALSE;
}

/* The module counts rows from the top of the area: for an area at y 40, its row 3 is buffer row
   43. */
static GeglRectangle RowArea(const LayerRows *rows, int32_t row) {
    GeglRectangle area = {rows->area.x, rows->area.y + row, rows->area.width, 1};
    return area;
}

static int32_t RQ_SEP_CALL FetchRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                                    int32_t hostArgument) {
    LayerRows *rows = active;
    GeglRectangle area;
    void *slot;
    int x;

    (void)hostArgument;
    if (!rows || !FromTheFiltersThread(rows) ||
        !RowContractFetch(&rows->contract, row, first, last))
        return 0;
    slot = RowContractSlot(&rows->contract, row);
    area = RowArea(rows, row);
    gegl_buffer_get(rows->source, &area, 1.0, rows->samples.format, slot, GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    for (x = 0; x < rows->area.width; ++x) {
        /* The slot is red first, the module's buffer blue first and without alpha. With four
           channels, pixel 2 starts at sample 8: its blue, sample 10, goes to buffer[6] and its
           red, sample 8, to buffer[8]. */
        const size_t pixel = (size_t)rows->samples.channels * (size_t)x;
        buffer[3 * x] = SampleToByte(&rows->samples, slot, pixel + 2);
        buffer[3 * x + 1] = SampleToByte(&rows->samples, slot, pixel + 1);
        buffer[3 * x + 2] = SampleToByte(&rows->samples, slot, pixel);
    }
    return 1;
}

static int32_t RQ_SEP_CALL StoreRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                                    int32_t hostArgument) {
    LayerRows *rows = active;
    GeglRectangle area;
    void *slot;
    int x;

    (void)hostArgument;
    if (!rows || !FromTheFiltersThread(rows) ||
        !RowContractStore(&rows->contract, row, first, last))
        return 0;
    slot = RowContractSlot(&rows->contract, row);
    /* the row as it was fetched is still in its slot: its alpha stays, and
     * its colour is what part strength weighs the toning against */
    for (x = 0; x < rows->area.width; ++x) {
        const size_t pixel = (size_t)rows->samples.channels * (size_t)x;
        BlendSample(&rows->samples, slot, pixel, buffer[3 * x + 2], rows->strength);
        BlendSample(&rows->samples, slot, pixel + 1, buffer[3 * x + 1], rows->strength);
        BlendSample(&rows->samples, slot, pixel + 2, buffer[3 * x], rows->strength);
    }
    area = RowArea(rows, row);
    gegl_buffer_set(rows->destination, &area, 0, rows->samples.format, slot, GEGL_AUTO_ROWSTRIDE);
    /* Updates every sixteenth row and at the last one: a 40-row area reports after rows 15, 31 and
       39, as 0.4, 0.8 and 1. */
    if (rows->showProgress && (row % 16 == 15 || row == rows->area.height - 1))
        gimp_progress_update((double)(row + 1) / rows->area.height);
    return 1;
}

gboolean FilterBufferRows(const FilterModule *module, GeglBuffer *source, GeglBuffer *destination,
                          const LayerSamples *samples, const GeglRectangle *area, int strength,
                          gboolean showProgress, char **error) {
    const FilterRowProc storeCell = StoreRow, fetchCell = FetchRow;
    const FilterImageInfo info = {area->width, area->height};
    LayerRows rows;
    int32_t result;
    gboolean kept;

    memset(&rows, 0, sizeof rows);
    rows.area = *area;
    rows.strength = strength;
    rows.showProgress = showProgress;
    rows.samples = *samples;
    /* A slot holds one full row in the layer's layout: 100 pixels of 16-bit colour with alpha take
       4 * 2 * 100 = 800 bytes. */
    if (!RowContractInit(&rows.contract, area->width, area->height,
                         (size_t)samples->channels * samples->bytes * (size_t)area->width,
                         "area")) {
        *error = g_strdup("out of memory");
        return FALSE;
    }
    rows.source = source;
    rows.destination = destination;
    rows.thread = g_thread_self();

    /* Set only around the call, since rows lives on this stack: a callback made after filterProc
       returns finds NULL and gets 0. */
    active = &rows;
    result = module->filterProc(0, &info, &storeCell, &fetchCell);
    active = NULL;

    /* The message is built from the contract's failure text, so this must come before
       RowContractFree. */
    kept = RowContractFinish(&rows.contract, result);
    if (kept)
        gegl_buffer_flush(rows.destination);
    *error = kept ? NULL : g_strdup_printf("the RQ_SEP module %s", rows.contract.failure);
    RowContractFree(&rows.contract);
    return kept;
}

gboolean FilterLayerRows(const FilterModule *module, gint32 drawable, const GeglRectangle *area,
                         int strength, char **error) {
    GeglBuffer *source = gimp_drawable_get_buffer(drawable);
    GeglBuffer *shadow = gimp_drawable_get_shadow_buffer(drawable);
    const LayerSamples samples = LayerSamplesOf(drawable);
    const gboolean filtered =
        FilterBufferRows(module, source, shadow, &samples, area, strength, TRUE, error);

    g_object_unref(shadow);
    g_object_unref(source);
    return filtered;
}
