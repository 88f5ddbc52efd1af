// --colour srgb: an input with an RGB ICC profile, or a grey input with a
// grey one, converted to sRGB on its
// way to the module, a band of rows at a time so that streaming holds, and
// its metadata then telling sRGB. lcms2 does the transform, perceptually,
// in 8 bits; each band is split among the run's helper threads, the
// transform being one lookup-heavy pass that would otherwise hold back the
// decoder's thread.
#pragma once

#include "formats/image_source.h"
#include "threads/worker_pool.h"

#include <memory>

// source in sRGB; source itself when it has no profile, sRGB being what an
// untagged image means. On failure (a profile lcms2 cannot take) returns
// null and sets *failure.
std::unique_ptr<ImageSource> InSrgb(std::unique_ptr<ImageSource> source, WorkerPool &pool,
                                    Failure *failure);
