// --auto-orient: the image turned as its orientation says, then marked
// upright. A turn takes its rows from anywhere in the image, so the image
// is decoded whole first, within what the file reserved.
#pragma once

#include "formats/image_source.h"

#include <memory>

// source turned upright; source itself when it is stored upright.
std::unique_ptr<ImageSource> Upright(std::unique_ptr<ImageSource> source);
