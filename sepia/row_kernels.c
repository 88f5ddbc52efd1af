#include "row_kernels.h"

#include "row_per_pixel.h"
#ifdef RQ_SEP_X86_KERNELS
#include "simd/row_avx2.h"
#include "simd/row_sse2.h"
#include "simd/row_sse41.h"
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
