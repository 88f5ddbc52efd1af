// One image's way through a run: its decoder read ahead on a thread of its
// own, the module's row bridge, its encoder written behind on another, and
// the memory reserved for what it must hold whole.
#pragma once

#include "formats/image_format.h"
#include "formats/image_source.h"
#include "run/plugin_module.h"
#include "run/run_context.h"
#include "values/file_events.h"
#include "values/settings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class FilePipeline {
public:
    FilePipeline(RunContext &run, const PluginModule &module, const FileEvents &events)
        : run_(run), module_(module), events_(events) {}

    // Takes source, its header read, for output in format: checks that the
    // format holds an image of its size, then reserves from the run's budget
    // what the decoder, the encoder and the rows in flight hold at once,
    // waiting while other files hold the budget.
    std::optional<Failure> Prepare(std::unique_ptr<ImageSource> source, const ImageFormat &format,
                                   const PixelSteps &steps = {});
    // Decodes, filters and encodes into output, the decoder held to what was
    // reserved. On failure output holds a partial image, for the caller to drop.
    std::optional<Failure> Run(FILE *output, const EncodeSettings &encode);

    const ImageSource &Source() const { return *source_; }
    uint64_t Reserved() const { return reserved_; }

private:
    ImageMetadata WithThumbnailToned(const ImageMetadata &metadata);
    size_t WarnLeftOut(const ImageMetadata &metadata, size_t said, bool strip) const;

    RunContext &run_;
    const PluginModule &module_;
    const FileEvents &events_;
    std::unique_ptr<ImageSource> source_;
    const ImageFormat *format_ = nullptr;
    PixelSteps steps_;
    MemoryBudget::Reservation reservation_;
    uint64_t reserved_ = 0;
    std::vector<uint8_t> colourExif_, tonedExif_; // the source's, and as written
};
