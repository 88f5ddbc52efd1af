/*
 * Asked of the processor on every run rather than remembered, so that the
 * module keeps no state between runs and needs no start-up code.
 */
#include "cpu_level.h"

#ifdef RQ_SEP_X86_KERNELS
#include <cpuid.h>

/* AVX state is usable only if the operating system saves the vector
 * registers on a task switch, which it says in XCR0. */
static int SavesAvxState(void) {
    unsigned int low, high;

    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    (void)high;
    return (low & 6) == 6;
}

SepiaLevel SepiaWidestLevel(void) {
    unsigned int a, b, c, d;

    if (!__get_cpuid(1, &a, &b, &c, &d) || !(d & bit_SSE2))
        return SepiaLevelPerPixel;
    if (!(c & bit_SSSE3) || !(c & bit_SSE4_1))
        return SepiaLevelSse2;
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX) || !SavesAvxState())
        return SepiaLevelSse41;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & bit_AVX2))
        return SepiaLevelSse41;
    return SepiaLevelAvx2;
}

#else

SepiaLevel SepiaWidestLevel(void) { return SepiaLevelPerPixel; }

#endif
