#include "layer_rows.h"

#include <string.h>

typedef struct LayerRows {
    GeglBuffer *source, *shadow;
    const Babl *format;
    GeglRectangle area;
    int channels; /* 3, or 4 with alpha */
    guchar *row;  /* one row in the layer's layout */
    int32_t nextFetch, nextStore;
    GThread *thread; /* the one running FilterProc */
    char *failure;   /* the first misbehaviour */
} LayerRows;

/* The row routines take no context; one filter runs at a time here. */
static LayerRows *active;

static gboolean Expected(const char *verb, int32_t row, int32_t next, int32_t first, int32_t last) {
    LayerRows *rows = active;

    if (!rows || rows->failure)
        return FALSE;
    if (g_thread_self() != rows->thread)
        rows->failure = g_strdup("the RQ_SEP module called back from another thread");
    else if (row < 0 || row >= rows->area.height)
        rows->failure = g_strdup_printf("the RQ_SEP module %s row %d of an area of %d rows", verb,
                                        row, rows->area.height);
    else if (row != next)
        rows->failure = g_strdup_printf("the RQ_SEP module %s row %d out of order, before row %d",
                                        verb, row, next);
    else if (first != 0 || last != rows->area.width - 1)
        rows->failure =
            g_strdup_printf("the RQ_SEP module %s columns %d to %d of a row of %d pixels", verb,
                            first, last, rows->area.width);
    return rows->failure == NULL;
}

static GeglRectangle RowArea(const LayerRows *rows, int32_t row) {
    GeglRectangle area = {rows->area.x, rows->area.y + row, rows->area.width, 1};
    return area;
}

static int32_t RQ_SEP_CALL FetchRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                                    int32_t hostArgument) {
    LayerRows *rows = active;
    GeglRectangle area;
    int x;

    (void)hostArgument;
    if (!Expected("fetched", row, active ? active->nextFetch : 0, first, last))
        return 0;
    ++rows->nextFetch;
    area = RowArea(rows, row);
    gegl_buffer_get(rows->source, &area, 1.0, rows->format, rows->row, GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    for (x = 0; x < rows->area.width; ++x) {
        const guchar *pixel = rows->row + (size_t)rows->channels * (size_t)x;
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
    int x;

    (void)hostArgument;
    if (!Expected("stored", row, active ? active->nextStore : 0, first, last))
        return 0;
    /* the buffer would hold a stale row or nothing, and the layer look toned */
    if (row >= rows->nextFetch) {
        rows->failure = g_strdup_printf("the RQ_SEP module stored row %d before fetching it", row);
        return 0;
    }
    ++rows->nextStore;
    /* the alpha of the row just fetched stays in place */
    for (x = 0; x < rows->area.width; ++x) {
        guchar *pixel = rows->row + (size_t)rows->channels * (size_t)x;
        pixel[0] = buffer[3 * x + 2];
        pixel[1] = buffer[3 * x + 1];
        pixel[2] = buffer[3 * x];
    }
    area = RowArea(rows, row);
    gegl_buffer_set(rows->shadow, &area, 0, rows->format, rows->row, GEGL_AUTO_ROWSTRIDE);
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

    memset(&rows, 0, sizeof rows);
    rows.area = *area;
    rows.channels = gimp_drawable_has_alpha(drawable) ? 4 : 3;
    rows.format = babl_format(rows.channels == 4 ? "R'G'B'A u8" : "R'G'B' u8");
    rows.source = gimp_drawable_get_buffer(drawable);
    rows.shadow = gimp_drawable_get_shadow_buffer(drawable);
    rows.row = g_malloc((size_t)rows.channels * (size_t)area->width);
    rows.thread = g_thread_self();

    active = &rows;
    result = module->filterProc(0, &info, &storeCell, &fetchCell);
    active = NULL;

    if (!rows.failure && result == 0)
        rows.failure = g_strdup("the RQ_SEP module returned 0");
    else if (!rows.failure && rows.nextStore != area->height)
        rows.failure =
            g_strdup_printf("the RQ_SEP module stored %d of %d rows", rows.nextStore, area->height);
    if (!rows.failure)
        gegl_buffer_flush(rows.shadow);
    g_object_unref(rows.shadow);
    g_object_unref(rows.source);
    g_free(rows.row);
    *error = rows.failure;
    return rows.failure == NULL;
}
