#include "layer_rows.h"

#include "row_contract.h"

#include <string.h>

typedef struct LayerRows {
    GeglBuffer *source, *shadow;
    const Babl *format;
    GeglRectangle area;
    int channels;         /* 3, or 4 with alpha */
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
    int x;

    (void)hostArgument;
    if (!rows || !FromTheFiltersThread(rows) ||
        !RowContractFetch(&rows->contract, row, first, last))
        return 0;
    slot = RowContractSlot(&rows->contract, row);
    area = RowArea(rows, row);
    gegl_buffer_get(rows->source, &area, 1.0, rows->format, slot, GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    for (x = 0; x < rows->area.width; ++x) {
        const guchar *pixel = slot + (size_t)rows->channels * (size_t)x;
        buffer[3 * x] = pixel[2];
        buffer[3 * x + 1] = pixel[1];
        buffer[3 * x + 2] = pixel[0];
    }
    return 1;
}

static int32_t RQ_SEP_CALL StoreRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                                    int32_t hostArgument) {
    LayerRows *rows = active;
    GeglRectangle area;
    guchar *slot;
    int x;

    (void)hostArgument;
    if (!rows || !FromTheFiltersThread(rows) ||
        !RowContractStore(&rows->contract, row, first, last))
        return 0;
    slot = RowContractSlot(&rows->contract, row);
    /* the alpha of the row as it was fetched stays in place */
    for (x = 0; x < rows->area.width; ++x) {
        guchar *pixel = slot + (size_t)rows->channels * (size_t)x;
        pixel[0] = buffer[3 * x + 2];
        pixel[1] = buffer[3 * x + 1];
        pixel[2] = buffer[3 * x];
    }
    area = RowArea(rows, row);
    gegl_buffer_set(rows->shadow, &area, 0, rows->format, slot, GEGL_AUTO_ROWSTRIDE);
    if (row % 16 == 15 || row == rows->area.height - 1)
        gimp_progress_update((double)(row + 1) / rows->area.height);
    return 1;
}

gboolean FilterLayerRows(const FilterModule *module, gint32 drawable, const GeglRectangle *area,
                         char **error) {
    const FilterRowProc storeCell = StoreRow, fetchCell = FetchRow;
    const FilterImageInfo info = {area->width, area->height};
    LayerRows rows;
    int32_t result;
    gboolean kept;

    memset(&rows, 0, sizeof rows);
    rows.area = *area;
    rows.channels = gimp_drawable_has_alpha(drawable) ? 4 : 3;
    if (!RowContractInit(&rows.contract, area->width, area->height,
                         (size_t)rows.channels * (size_t)area->width, "area")) {
        *error = g_strdup("out of memory");
        return FALSE;
    }
    rows.format = babl_format(rows.channels == 4 ? "R'G'B'A u8" : "R'G'B' u8");
    rows.source = gimp_drawable_get_buffer(drawable);
    rows.shadow = gimp_drawable_get_shadow_buffer(drawable);
    rows.thread = g_thread_self();

    active = &rows;
    result = module->filterProc(0, &info, &storeCell, &fetchCell);
    active = NULL;

    kept = RowContractFinish(&rows.contract, result);
    if (kept)
        gegl_buffer_flush(rows.shadow);
    g_object_unref(rows.shadow);
    g_object_unref(rows.source);
    *error = kept ? NULL : g_strdup_printf("the RQ_SEP module %s", rows.contract.failure);
    RowContractFree(&rows.contract);
    return kept;
}
