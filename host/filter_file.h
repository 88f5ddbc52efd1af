// One image through the plug-in: decoded, filtered and encoded a row at a
// time, and written out only once complete.
#pragma once

#include "host_error.h"
#include "image_format.h"
#include "image_sink.h"
#include "image_source.h"
#include "memory_budget.h"
#include "plugin_module.h"
#include "row_progress.h"
#include "settings.h"

#include <cstdint>
#include <optional>
#include <string>

// Reads the header of the PNG or JPEG image in file, which stays the
// caller's, and says which it is in *format. On failure returns null and
// sets *failure.
std::unique_ptr<ImageSource> OpenSource(FILE *file, uint64_t pixelCap, ImageFormat *format,
                                        Failure *failure);

// Decodes source (within memoryLimit where the decoder can be limited),
// runs it through the plug-in and encodes it to output in format. On
// failure output holds a partial image, for the caller to drop.
std::optional<Failure> FilterImage(const PluginModule &plugin, ImageSource &source, FILE *output,
                                   ImageFormat format, const EncodeSettings &encode,
                                   uint64_t memoryLimit, const RowProgress &progress);

// Filters input into output, whose format comes from its name or, failing
// that, is the input's. Safe when both name the same file. An input that
// must be decoded whole first reserves what that takes from budget.
std::optional<Failure> FilterFile(const PluginModule &plugin, const std::string &input,
                                  const std::string &output, const FilterSettings &settings,
                                  MemoryBudget &budget, const RowProgress &progress);
