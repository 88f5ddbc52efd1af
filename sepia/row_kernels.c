/*
 * Each kernel that this build has (RQ_SEP_KERNEL_*): all three on x86, the
 * fixed level's alone where the level is fixed at build time. A level
 * without one gets the per-pixel loop, whose bytes every kernel gives.
 */
#include "row_kernels.h"

#include "row_per_pixel.h"
#ifdef RQ_SEP_KERNEL_AVX2
#include "simd/row_avx2.h"
#endif
#ifdef RQ_SEP_KERNEL_SSE41
#include "simd/row_sse41.h"
#endif
#ifdef RQ_SEP_KERNEL_SSE2
#include "simd/row_sse2.h"
#endif

SepiaRowFn SepiaRowAt(SepiaLevel level) {
    switch (level) {
#ifdef RQ_SEP_KERNEL_AVX2
    case SepiaLevelAvx2:
        return SepiaRowAvx2;
#endif
#ifdef RQ_SEP_KERNEL_SSE41
    case SepiaLevelSse41:
        return SepiaRowSse41;
#endif
#ifdef RQ_SEP_KERNEL_SSE2
    case SepiaLevelSse2:
        return SepiaRowSse2;
#endif
    default:
        return SepiaRowPerPixel;
    }
}
