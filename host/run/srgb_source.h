// --colour srgb: an input with an RGB ICC profile converted to sRGB on its
// way to the module, a row at a time so that streaming holds, and its
// metadata then telling sRGB. lcms2 does the transform, perceptually, in
// 8 bits.
#pragma once

#include "formats/image_source.h"

#include <memory>

// source in sRGB; source itself when it has no profile, sRGB being what an
// untagged image means. On failure (a profile lcms2 cannot take) returns
// null and sets *failure.
std::unique_ptr<ImageSource> InSrgb(std::unique_ptr<ImageSource> source, Failure *failure);
