// The host's side of a module run in a process of its own: the child is
// asked for the title, or runs FilterProc with row routines that serve
// rows the host read ahead and log the module's calls, a block at a time;
// the host checks every call in the log before it takes or writes a row.
#pragma once

#include "formats/image_sink.h"
#include "formats/image_source.h"
#include "run/module/module_host_protocol.h"
#include "values/file_events.h"
#include "values/host_error.h"

#include <optional>
#include <string>

struct IsolatedModule {
    std::string path;
    std::string name;                // as messages show it
    int timeoutMilliseconds = 60000; // of silence, per block of rows
    ModuleBoxTerms box;
};

// The title's bytes, cut at the contract's length, and what the box's
// sandbox lacks on this system in *sandboxGaps (ModuleSandboxGap bits).
// On failure (the module does not load, is no filter, its process fails,
// or the sandbox is required and not whole) returns nothing and says why
// in *error.
std::optional<std::string> IsolatedTitle(const IsolatedModule &module, int32_t *sandboxGaps,
                                         std::string *error);

// The gaps as words: "Landlock", "seccomp", or both.
std::string SandboxGapWords(int32_t gaps);

// Runs the module over every row of source into sink, a new process for
// the run. Besides the checks of the row routines, a process that ends,
// crashes, hands over a buffer it cannot or stays silent fails it, the
// module named. Finishes neither source nor sink.
std::optional<Failure> RunIsolatedOverRows(const IsolatedModule &module, ImageSource &source,
                                           ImageSink &sink, const FileEvents &events);
