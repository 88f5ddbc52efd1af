/*
 * The instruction set levels the row kernels are written for, and the
 * widest one this processor runs.
 */
#ifndef RQ_SEP_SEPIA_CPU_LEVEL_H
#define RQ_SEP_SEPIA_CPU_LEVEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* In order of width: each level's processors have the ones before. */
typedef enum SepiaLevel {
    SepiaLevelPerPixel,
    SepiaLevelSse2,
    SepiaLevelSse41,
    SepiaLevelAvx2,
} SepiaLevel;

/* The widest level this processor and its operating system run; the
 * per-pixel level on processors without vector kernels; the build's level
 * where it was fixed at build time (RQ_SEP_FIXED_LEVEL). */
SepiaLevel SepiaWidestLevel(void);

#ifdef __cplusplus
}
#endif

#endif
