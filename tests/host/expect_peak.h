// Peak memory of a run measured with RunOptions::measurePeak.
#pragma once

#include "run_program.h"

#include <gtest/gtest.h>

// The sanitizers' shadow memory and quarantine swamp what a run itself
// uses, so peaks are held to a figure in the plain build only.
inline void ExpectPeakBelow(const ProgramResult &result, long kibibytes, const char *otherwise) {
#ifdef __SANITIZE_ADDRESS__
    (void)result, (void)kibibytes, (void)otherwise;
#else
    EXPECT_GT(result.maxResidentKiB, 0) << "no peak measured";
    EXPECT_LT(result.maxResidentKiB, kibibytes) << "KiB at the peak: " << otherwise;
#endif
}

inline RunOptions MeasuringPeak() {
    RunOptions options;
    options.measurePeak = true;
    return options;
}
