// One image through the plug-in: decoded, filtered and encoded a row at a
// time, and written out only once complete.
#pragma once

#include "run/file_job.h"
#include "values/host_error.h"
#include "formats/image_format.h"
#include "formats/image_sink.h"
#include "formats/image_source.h"
#include "run/memory_budget.h"
#include "files/open_file.h"
#include "run/plugin_module.h"
#include "values/file_events.h"
#include "values/settings.h"

#include <cstdint>
#include <optional>
#include <string>

// Reads the header of the PNG or JPEG image in file, which stays the
// caller's (though it may be replaced by a stream of the same bytes), and
// says which it is in *format. On failure returns null and sets *failure.
std::unique_ptr<ImageSource> OpenSource(OpenFile &file, uint64_t pixelCap, ImageFormat *format,
                                        Failure *failure);

// Runs the plug-in over source's rows into sink, a row at a time, checking
// every call it makes. Neither is started nor finished here.
std::optional<Failure> FilterRows(const PluginModule &plugin, ImageSource &source, ImageSink &sink,
                                  const FileEvents &events);

// Decodes source (within memoryLimit where the decoder can be limited),
// runs it through the plug-in and encodes it to output in format, the
// decoder and the encoder each on a thread of its own when overlapped. On
// failure output holds a partial image, for the caller to drop.
std::optional<Failure> FilterImage(const PluginModule &plugin, ImageSource &source, FILE *output,
                                   ImageFormat format, const EncodeSettings &encode,
                                   uint64_t memoryLimit, const FileEvents &events,
                                   bool overlapped = true);

// What became of one file.
struct FileOutcome {
    std::optional<Failure> failure;
    bool skipped = false; // its output existed and --no-clobber kept it
    uint64_t pixels = 0;  // the image's, once its header was read
};

// Filters the job's input into its output ("-": standard input or output).
// Safe when both name the same file. An input that must be decoded whole
// first reserves what that takes from budget.
FileOutcome FilterFile(const PluginModule &plugin, const FileJob &job,
                       const FilterSettings &settings, MemoryBudget &budget,
                       const FileEvents &events);
