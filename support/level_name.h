// How tests and the benchmark name each instruction set level.
#pragma once

#include "cpu_level.h"

inline const char *LevelName(SepiaLevel level) {
    switch (level) {
    case SepiaLevelPerPixel:
        return "PerPixel";
    case SepiaLevelSse2:
        return "Sse2";
    case SepiaLevelSse41:
        return "Sse41";
    case SepiaLevelAvx2:
        return "Avx2";
    }
    return "Unknown";
}
