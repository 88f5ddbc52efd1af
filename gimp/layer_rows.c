#include "layer_rows.h"

#include "bgr_rows.h"
#include "row_contract.h"

#include <string.h>

typedef struct LayerRows {
    GeglBuffer *source, *destination;
    const Babl *format;
    GeglRectangle area;
    int channels; /* 3, or 4 with alpha */
    int strength; /* percent of the toning kept */
    gboolean showProgress;
    RowContract contract; /* its slots hold the rows in the layer's layout */
    GThread *thread;      /* the one running FilterProc */
} LayerRows;

/* The row routines take no context; one filter runs at a time here. */
static LayerRows *active;

static gboolean FromTheFiltersThread(LayerRows *rows) {
    if (g_thread_self() == rows->thread)
        return TRUE;
    RowContractFail(&rows->contract, "called back from another thread");
    return FALSE;
}

static GeglRectangle RowArea(const LayerRows *rows, int32_t row) {
    GeglRectangle area = {rows->area.x, rows->area.y + row, rows->area.width, 1};
    return area;
}

static int32_t RQ_SEP_CALL FetchRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                                    int32_t hostArgument) {
    LayerRows *rows = active;
    GeglRectangle area;
    guchar *slot;

    (void)hostArgument;
    if (!rows || !FromTheFiltersThread(rows) ||
        !RowContractFetch(&rows->contract, row, first, last))
        return 0;
    slot = RowContractSlot(&rows->contract, row);
    area = RowArea(rows, row);
    gegl_buffer_get(rows->source, &area, 1.0, rows->format, slot, GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    PixelsToBgr(slot, rows->channels, rows->area.width, buffer);
    return 1;
}

static int32_t RQ_SEP_CALL StoreRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                                    int32_t hostArgument) {
    LayerRows *rows = active;
    GeglRectangle area;
    guchar *slot;

    (void)hostArgument;
    if (!rows || !FromTheFiltersThread(rows) ||
        !RowContractStore(&rows->contract, row, first, last))
        return 0;
    slot = RowContractSlot(&rows->contract, row);
    /* the row as it was fetched is still in its slot: its alpha stays, and
     * its colour is what part strength weighs the toning against */
    BgrToPixels(buffer, slot, rows->channels, rows->area.width, rows->strength, slot);
    area = RowArea(rows, row);
    gegl_buffer_set(rows->destination, &area, 0, rows->format, slot, GEGL_AUTO_ROWSTRIDE);
    if (rows->showProgress && (row % 16 == 15 || row == rows->area.height - 1))
        gimp_progress_update((double)(row + 1) / rows->area.height);
    return 1;
}

gboolean FilterBufferRows(const FilterModule *module, GeglBuffer *source, GeglBuffer *destination,
                          const Babl *format, const GeglRectangle *area, int strength,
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
    rows.format = format;
    rows.channels = babl_format_get_n_components(format);
    if (!RowContractInit(&rows.contract, area->width, area->height,
                         (size_t)rows.channels * (size_t)area->width, "area")) {
        *error = g_strdup("out of memory");
        return FALSE;
    }
    rows.source = source;
    rows.destination = destination;
    rows.thread = g_thread_self();

    active = &rows;
    result = module->filterProc(0, &info, &storeCell, &fetchCell);
    active = NULL;

    kept = RowContractFinish(&rows.contract, result);
    if (kept)
        gegl_buffer_flush(rows.destination);
    *error = kept ? NULL : g_strdup_printf("the RQ_SEP module %s", rows.contract.failure);
    RowContractFree(&rows.contract);
    return kept;
}

const Babl *LayerFormat(gint32 drawable) {
    return babl_format(gimp_drawable_has_alpha(drawable) ? "R'G'B'A u8" : "R'G'B' u8");
}

gboolean FilterLayerRows(const FilterModule *module, gint32 drawable, const GeglRectangle *area,
                         int strength, char **error) {
    GeglBuffer *source = gimp_drawable_get_buffer(drawable);
    GeglBuffer *shadow = gimp_drawable_get_shadow_buffer(drawable);
    const gboolean filtered = FilterBufferRows(module, source, shadow, LayerFormat(drawable), area,
                                               strength, TRUE, error);

    g_object_unref(shadow);
    g_object_unref(source);
    return filtered;
}
