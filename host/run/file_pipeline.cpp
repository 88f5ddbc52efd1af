#include "run/file_pipeline.h"

#include "formats/image_limits.h"
#include "formats/image_sink.h"
#include "formats/metadata_kinds.h"
#include "run/overlapped_codecs.h"
#include "run/srgb_source.h"
#include "run/thumbnail_toning.h"
#include "run/toning_over_rows.h"
#include "run/upright_source.h"
#include "values/uncounted_memory.h"

#include <string>
#include <vector>

namespace {

// What the stages of a streamed file hold at once, a row or a few each
// (the decoder's, the queues', the plug-in's, the encoder's, the PNG
// strips in flight): about a dozen rows, counted as 16 of 4 bytes a
// pixel. Only rows of a million pixels and more make that worth counting
// in the budget, and a file claiming rows of hundreds of millions must not
// get past it.
uint64_t StreamedRowsBytes(const ImageShape &shape) {
    constexpr uint64_t RowsHeld = 16, Uncounted = UncountedStructureBytes;
    const uint64_t bytes = RowsHeld * 4 * static_cast<uint64_t>(shape.width);
    return bytes > Uncounted ? bytes : 0;
}

} // namespace

std::optional<Failure> FilePipeline::Prepare(std::unique_ptr<ImageSource> source,
                                             const ImageFormat &format, const PixelSteps &steps) {
    if (steps.toSrgb) {
        Failure failure{HostError::UnsupportedImage, ""};
        if (!(source = InSrgb(std::move(source), run_.pool, &failure)))
            return failure;
    }
    source_ = steps.autoOrient ? Upright(std::move(source)) : std::move(source);
    format_ = &format;
    steps_ = steps;
    const ImageShape shape = {source_->Width(), source_->Height(), source_->Channels()};
    if (auto failed = CheckOutputDimensions(format, static_cast<uint32_t>(shape.width),
                                            static_cast<uint32_t>(shape.height)))
        return failed;
    reserved_ = source_->WholeImageBytes() +
                (format.sinkWholeImageBytes ? format.sinkWholeImageBytes(shape) : 0) +
                StreamedRowsBytes(shape);
    return run_.budget.Reserve(reserved_, &reservation_);
}

// What the decoder could not keep of the metadata, past the first said,
// which the output would otherwise have carried; returns how many are said.
size_t FilePipeline::WarnLeftOut(const ImageMetadata &metadata, size_t said, bool strip) const {
    if (!strip && events_.warned)
        for (size_t i = said; i < metadata.leftOut.size(); ++i)
            events_.warned("left out of the metadata: " + metadata.leftOut[i]);
    return metadata.leftOut.size();
}

std::optional<Failure> FilePipeline::Run(FILE *output, const EncodeSettings &encode) {
    const uint64_t pixels =
        static_cast<uint64_t>(source_->Width()) * static_cast<uint64_t>(source_->Height());
    const bool overlap = run_.overlapStages && pixels >= run_.overlapFromPixels;
    std::unique_ptr<ImageSource> ahead = overlap ? ReadAhead(*source_) : nullptr;
    ImageSource &reading = ahead ? *ahead : *source_;
    if (auto failed = reading.Start(reserved_))
        return failed;
    Failure failure{HostError::CannotWrite, ""};
    const ImageShape shape = {reading.Width(), reading.Height(), reading.Channels()};
    std::vector<std::string> warnings;
    if (!encode.strip)
        if (std::optional<std::string> dropped =
                DroppedMetadataWarning(*format_, reading.Metadata()))
            warnings.push_back(*dropped);
    std::unique_ptr<ImageSink> sink =
        format_->openSink(output, shape, WithThumbnailToned(reading.Metadata()), encode, run_.pool,
                          &warnings, &failure);
    if (!sink)
        return failure;
    if (events_.warned)
        for (const std::string &warning : warnings)
            events_.warned(warning);
    size_t leftOutSaid = WarnLeftOut(reading.Metadata(), 0, encode.strip);
    const size_t rowBytes = static_cast<size_t>(shape.width) * static_cast<size_t>(shape.channels);
    std::unique_ptr<ImageSink> behind =
        overlap ? WriteBehind(*sink, rowBytes, shape.height) : nullptr;
    ImageSink &writing = behind ? *behind : *sink;

    if (auto failed = ToneOverRows(module_, reading, writing, steps_.strength, events_))
        return failed;
    if (auto failed = reading.Finish())
        return failed;
    WarnLeftOut(reading.Metadata(), leftOutSaid, encode.strip);
    return writing.Finish(WithThumbnailToned(reading.Metadata()));
}

// The sink's metadata at its opening and, a pipe's records after the image
// read by then, at its end: the thumbnail toned once, for both.
ImageMetadata FilePipeline::WithThumbnailToned(const ImageMetadata &metadata) {
    ImageMetadata toned = metadata;
    if (metadata.exif != colourExif_) {
        colourExif_ = metadata.exif;
        tonedExif_ = WithTonedThumbnail(module_, metadata.exif, steps_.strength);
    }
    toned.exif = tonedExif_;
    return toned;
}
