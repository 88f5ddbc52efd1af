/*
 * The run's row buffer comes from the platform: Windows global memory in
 * the DLL, the C heap elsewhere. Either way it is zero-filled and keeps one
 * address until it is released.
 */
#ifndef RQ_SEP_SEPIA_ROW_BUFFER_H
#define RQ_SEP_SEPIA_ROW_BUFFER_H

#include <stdint.h>

/* A zero-filled block of size bytes (size >= 0), or a null pointer. */
unsigned char *RowBufferObtain(int32_t size);

/* Gives back a block from RowBufferObtain. */
void RowBufferRelease(unsigned char *buffer);

#endif
