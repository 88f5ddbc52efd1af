/*
 * The level fixed when the module was built (RQ_SEP_FIXED_LEVEL), for
 * targets whose processor cannot be asked: WebAssembly has no cpuid, and
 * what its vector instructions become is the engine's affair.
 */
#include "cpu_level.h"

SepiaLevel SepiaWidestLevel(void) { return RQ_SEP_FIXED_LEVEL; }
