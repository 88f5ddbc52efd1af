/*
 * Joins a source and a sink through the module, putting a partial-strength stage between them when
 * the strength is not 100, and running the module isolated or in this process.
 */
#include "run/pipeline/toning_at_strength.h"

#include "run/module/isolated_module.h"
#include "run/steps/partial_strength.h"
#include "run/module/in_process_module.h"

std::optional<Failure> ToneAtStrength(const PluginModule &module, ImageSource &source,
                                      ImageSink &sink, int strength, const FileEvents &events) {
    // Declared at function level because filtered and toned may refer into it until the run ends.
    std::optional<PartialStrength> partial;
    if (strength != 100)
        partial.emplace(source, sink, strength);
    ImageSource &filtered = partial ? partial->Source() : source;
    ImageSink &toned = partial ? partial->Sink() : sink;
    return module.Isolated() ? RunIsolatedOverRows(*module.Isolated(), filtered, toned, events)
                             : RunInProcessOverRows(module, filtered, toned, events);
}
