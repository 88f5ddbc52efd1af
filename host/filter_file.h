// One image through the plug-in: decoded, filtered and encoded a row at a
// time, and written out only once complete.
#pragma once

#include "host_error.h"
#include "image_format.h"
#include "image_sink.h"
#include "plugin_module.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct FilterSettings {
    EncodeSettings encode;
    uint64_t pixelCap;
};

// Told the image's height once its header is read, then once per row stored.
struct RowProgress {
    std::function<void(int32_t height)> started;
    std::function<void()> rowDone;
};

// Filters input into output, whose format comes from its name or, failing
// that, is the input's. Safe when both name the same file.
std::optional<Failure> FilterFile(const PluginModule &plugin, const std::string &input,
                                  const std::string &output, const FilterSettings &settings,
                                  const RowProgress &progress);
