// The module's view of one image: its FilterProc run with row routines
// that fetch from a decoder and store to an encoder, every call checked.
#pragma once

#include "formats/image_sink.h"
#include "formats/image_source.h"
#include "run/module/plugin_module.h"
#include "values/file_events.h"

#include <optional>

// Runs module over every row of source into sink, on this thread. Rows
// outside the image, out of order or of the wrong width, calls from
// another thread, a zero result and rows left unstored fail it, naming
// the module. Finishes neither source nor sink.
std::optional<Failure> RunInProcessOverRows(const PluginModule &module, ImageSource &source,
                                            ImageSink &sink, const FileEvents &events);
