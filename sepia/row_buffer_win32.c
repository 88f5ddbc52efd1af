/* Global memory, so that the DLL needs nothing beyond KERNEL32. */
#include "row_buffer.h"

#include <windows.h>

unsigned char *RowBufferObtain(int32_t size) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T)size);
    unsigned char *buffer;

    if (!handle)
        return 0;
    buffer = (unsigned char *)GlobalLock(handle);
    if (!buffer)
        GlobalFree(handle); /* a block that cannot be addressed is of no use */
    return buffer;
}

void RowBufferRelease(unsigned char *buffer) {
    GlobalUnlock(GlobalHandle(buffer));
    GlobalFree(GlobalHandle(buffer));
}
