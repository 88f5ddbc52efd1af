// One image's way through a run, or each page's in turn into one file: its
// decoder read ahead on a thread of its own, the module at its strength, its
// encoder written behind on another, and the memory reserved for what it
// must hold whole.
#pragma once

#include "formats/image_format.h"
#include "formats/image_limits.h"
#include "formats/image_sink.h"
#include "formats/image_source.h"
#include "run/module/plugin_module.h"
#include "run/run_context.h"
#include "values/file_events.h"
#include "values/settings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// What a file may keep of its metadata so that its copies, as Prepare
// counts them, take at most half of a budget of budget bytes: a file of
// little image and much metadata is toned, the metadata past it left out.
uint64_t KeptMetadataWithin(uint64_t budget, const PixelSteps &steps);

class ImagePipeline {
public:
    ImagePipeline(RunContext &run, const PluginModule &module, const FileEvents &events)
        : run_(run), module_(module), events_(events) {}

    // Takes source, its header read, for output in format, of its first
    // pages pages (1: the one it is turned to): checks, from their headers
    // alone, that the format holds images of their sizes and that they hold
    // at most pixelCap pixels together, then reserves from the run's budget
    // what the decoder, the encoder, the rows in flight and the copies of the
    // metadata hold at once for the largest, waiting while other files hold the budget.
    std::optional<Failure> Prepare(std::unique_ptr<ImageSource> source, const ImageFormat &format,
                                   const PixelSteps &steps = {}, int pages = 1,
                                   uint64_t pixelCap = DefaultPixelCap);
    // Decodes, filters and encodes each page in turn into output, the
    // decoder held to what was reserved. On failure output holds a partial
    // image, for the caller to drop.
    std::optional<Failure> Run(FILE *output, const EncodeSettings &encode);

    // The page being read, through the pixel steps.
    const ImageSource &Source() const { return *source_; }
    uint64_t Reserved() const { return reserved_; }
    // Of the pages that Prepare got to, added up.
    uint64_t Pixels() const { return pixels_; }
    int32_t Rows() const { return rows_; }

private:
    ImageMetadata WithThumbnailToned(const ImageMetadata &metadata);
    size_t WarnLeftOut(const ImageMetadata &metadata, size_t said, bool strip) const;
    std::optional<Failure> OpenPage(int page);
    // The format's encoder for the first page, its warnings told.
    std::unique_ptr<ImageSink> OpenSink(FILE *output, const ImageShape &shape,
                                        const ImageMetadata &metadata, const EncodeSettings &encode,
                                        Failure *failure);
    std::optional<Failure> NextPage(ImageSink &writing, const ImageShape &shape,
                                    const ImageMetadata &metadata, bool strip);

    RunContext &run_;
    const PluginModule &module_;
    const FileEvents &events_;
    std::unique_ptr<ImageSource> decoder_, source_;
    const ImageFormat *format_ = nullptr;
    PixelSteps steps_;
    int pages_ = 1;
    bool toldColour_ = false; // the conversion to sRGB noted
    uint64_t pixels_ = 0, largestPixels_ = 0;
    int32_t rows_ = 0;
    ImageShape widest_ = {0, 0, 0}; // the largest width, height and channels of the pages
    MemoryBudget::Reservation reservation_;
    uint64_t reserved_ = 0;
    std::vector<uint8_t> colourExif_, tonedExif_; // the source's, and as written
};
