// A source read through another that stays its owner's, so that the steps
// which take a source over can be put around each page of a file in turn.
#pragma once

#include "formats/image_source.h"

#include <memory>

// source must outlive the result; it is not turned to other pages through it.
std::unique_ptr<ImageSource> NonOwning(ImageSource &source);
