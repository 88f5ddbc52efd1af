#include "row_buffer.h"

#include <stdlib.h>

unsigned char *RowBufferObtain(int32_t size) {
    /* calloc(0) may legally return null; never ask for an empty block */
    return (unsigned char *)calloc((size_t)size + 1, 1);
}

void RowBufferRelease(unsigned char *buffer) { free(buffer); }
