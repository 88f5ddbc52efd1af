// rq-sep --hald-clut LEVEL FILE: the identity Hald CLUT of that level,
// toned by the module at the strength asked for, written to FILE as an
// output of the run is (aside, then renamed into place; in order to a
// device, FIFO or socket; through a link to its target). The table must
// hold the filter's every value, so only formats that keep pixels exactly
// are taken: PNG, BMP, TIFF, and WebP with --webp-lossless.
#pragma once

#include "formats/image_format.h"
#include "run/module/plugin_module.h"
#include "values/host_error.h"
#include "values/settings.h"

#include <optional>
#include <string>

// Whether format keeps the table's every value under settings; if not,
// says why in *error.
bool HaldClutFormatIsExact(const ImageFormat &format, const EncodeSettings &settings,
                           std::string *error);

// With --no-clobber, a file already at path is left and *existed set.
std::optional<Failure> WriteHaldClut(const PluginModule &module, int level, const std::string &path,
                                     const ImageFormat &format, const FilterSettings &settings,
                                     bool *existed);
