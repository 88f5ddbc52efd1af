/*
 * The filter run: one buffer for the whole image, filled and emptied by the
 * host a row at a time, so the module never needs more than one row.
 */
#include "filter_run.h"

#include "row_buffer.h"

/* The buffer size 3 * width + FilterRowSlack must be a non-negative 32-bit
 * number. Larger widths would wrap to a small block that the row loop
 * overruns; below -FilterRowSlack / 3 the size is negative and no block exists. */
static int RowBufferSizeFits(int32_t width) {
    return width <= (INT32_MAX - FilterRowSlack) / 3 && width >= -FilterRowSlack / 3;
}

int32_t FilterRun(const FilterImageInfo *info, const FilterRowProc *storeCell,
                  const FilterRowProc *fetchCell, SepiaRowFn recolourRow) {
    int32_t width = info->width;
    int32_t height = info->height;
    unsigned char *buffer;
    int32_t y;

    if (!RowBufferSizeFits(width))
        return 0;
    buffer = RowBufferObtain(3 * width + FilterRowSlack);
    if (!buffer)
        return 0;
    for (y = 0; y < height; ++y) {
        (*fetchCell)(y, 0, width - 1, buffer, -1);
        recolourRow(buffer, width);
        (*storeCell)(y, 0, width - 1, buffer, -1);
    }
    RowBufferRelease(buffer);
    return 1;
}
