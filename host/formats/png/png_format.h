/*
 * Declares the PNG descriptor, whose address also marks metadata as PNG's.
 */
#pragma once

#include "formats/image_format.h"

extern const ImageFormat PngFormat;
