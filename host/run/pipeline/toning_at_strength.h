// The module run over an image's rows, in this process or its own as the
// module was loaded, at the strength asked for.
#pragma once

#include "formats/image_sink.h"
#include "formats/image_source.h"
#include "run/module/plugin_module.h"
#include "values/file_events.h"

#include <optional>

// strength: percent, 100 for the module's toning as it is. Finishes neither
// source nor sink.
std::optional<Failure> ToneAtStrength(const PluginModule &module, ImageSource &source,
                                      ImageSink &sink, int strength, const FileEvents &events);
