#include "row_kernel.h"

#include "sepia_pixel.h"
#ifdef RQ_SEP_X86_KERNELS
#include "simd/simd_rows.h"
#endif

SepiaRowFn SepiaRowAt(SepiaLevel level) {
    switch (level) {
#ifdef RQ_SEP_X86_KERNELS
    case SepiaLevelAvx2:
        return SepiaRowAvx2;
    case SepiaLevelSse41:
        return SepiaRowSse41;
    case SepiaLevelSse2:
        return SepiaRowSse2;
#endif
    default:
        return SepiaRowPerPixel;
    }
}
