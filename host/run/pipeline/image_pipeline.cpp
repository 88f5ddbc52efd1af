#include "run/pipeline/image_pipeline.h"

#include "formats/carried_texts.h"
#include "formats/image_limits.h"
#include "formats/image_sink.h"
#include "formats/metadata_kinds.h"
#include "run/pipeline/non_owning_source.h"
#include "run/pipeline/overlapped_codecs.h"
#include "run/steps/srgb_source.h"
#include "run/pipeline/thumbnail_toning.h"
#include "run/steps/upright_metadata.h"
#include "run/pipeline/toning_at_strength.h"
#include "run/steps/upright_source.h"
#include "values/uncounted_memory.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// What the stages of a streamed file hold at once, a row or a few each
// (the decoder's, the queues', the plug-in's, the encoder's, the PNG
// strips in flight): about a dozen rows, counted as 16 of 4 bytes a
// pixel. Only rows of a million pixels and more make that worth counting
// in the budget, and a file claiming rows of hundreds of millions must not
// get past it. Small rows go in blocks (the queues', a BMP's), of 1 MiB at
// most, and rows that large make a block each.
uint64_t StreamedRowsBytes(const ImageShape &shape) {
    constexpr uint64_t RowsHeld = 16, Uncounted = UncountedStructureBytes;
    const uint64_t bytes = RowsHeld * 4 * static_cast<uint64_t>(shape.width);
    return bytes > Uncounted ? bytes : 0;
}

// What the file's metadata costs, as measured: the decoder's copy, the
// read-ahead's (counted whether or not the machine overlaps the stages),
// the encoder's records, its library's copy of them and one in passing,
// and one more for each pixel step that wraps the decoder. A few MiB of
// it, as most files carry, is not worth counting.
uint64_t MetadataCopies(const PixelSteps &steps) {
    constexpr uint64_t StreamingCopies = 5;
    return StreamingCopies + uint64_t{steps.toSrgb} + uint64_t{steps.autoOrient} +
           uint64_t{steps.strength != 100};
}

uint64_t MetadataCopiesBytes(const ImageMetadata &metadata, const PixelSteps &steps) {
    const uint64_t bytes = MetadataBytes(metadata) * MetadataCopies(steps);
    return bytes > UncountedBufferBytes ? bytes : 0;
}

} // namespace

// A byte the decoder keeps may be held twice in each copy, as its record
// and as the field parsed from it (a text chunk and its comment). Whole
// MiB, or KiB below one, so that the warning says the figure exactly.
uint64_t KeptMetadataWithin(uint64_t budget, const PixelSteps &steps) {
    constexpr uint64_t HeldAs = 2, ShareOfBudget = 2, KiB = 1024, MiB = KiB * KiB;
    const uint64_t share = budget / (ShareOfBudget * HeldAs * MetadataCopies(steps));
    const uint64_t step = share >= MiB ? MiB : KiB;
    return std::min(KeptMetadataBytes, share / step * step);
}

std::optional<Failure> ImagePipeline::Prepare(std::unique_ptr<ImageSource> source,
                                              const ImageFormat &format, const PixelSteps &steps,
                                              int pages, uint64_t pixelCap) {
    decoder_ = std::move(source);
    format_ = &format;
    steps_ = steps;
    pages_ = pages;
    uint64_t need = 0;
    for (int page = 1; page <= pages_; ++page) {
        if (auto failed = OpenPage(page))
            return failed;
        const ImageShape shape = {source_->Width(), source_->Height(), source_->Channels()};
        const uint64_t pixels =
            static_cast<uint64_t>(shape.width) * static_cast<uint64_t>(shape.height);
        pixels_ = pixels > UINT64_MAX - pixels_ ? UINT64_MAX : pixels_ + pixels;
        largestPixels_ = std::max(largestPixels_, pixels);
        rows_ = static_cast<int32_t>(
            std::min<int64_t>(INT32_MAX, int64_t{rows_} + int64_t{shape.height}));
        widest_ = {std::max(widest_.width, shape.width), std::max(widest_.height, shape.height),
                   std::max(widest_.channels, shape.channels)};
        if (auto failed = CheckOutputDimensions(format, static_cast<uint32_t>(shape.width),
                                                static_cast<uint32_t>(shape.height)))
            return failed;
        need = std::max(
            need, source_->WholeImageBytes() +
                      (format.sinkWholeImageBytes ? format.sinkWholeImageBytes(shape) : 0) +
                      StreamedRowsBytes(shape) + MetadataCopiesBytes(source_->Metadata(), steps));
    }
    if (auto failed = CheckTotalPixels(pages_, decoder_->PageNoun(), pixels_, pixelCap))
        return failed;
    if (pages_ > 1)
        if (auto failed = OpenPage(1))
            return failed;
    reserved_ = need;
    return run_.budget.Reserve(reserved_, &reservation_);
}

// Turns the decoder to page, when there are several, and puts the pixel
// steps around it.
std::optional<Failure> ImagePipeline::OpenPage(int page) {
    if (pages_ > 1)
        if (auto failed = decoder_->TurnTo(page))
            return failed;
    std::unique_ptr<ImageSource> stepped = NonOwning(*decoder_);
    if (steps_.toSrgb) {
        Failure failure{HostError::UnsupportedImage, ""};
        std::optional<std::string> from;
        if (!(stepped = InSrgb(std::move(stepped), run_.pool, &failure, &from)))
            return failure;
        if (from && !toldColour_ && events_.noted) {
            events_.noted(from->empty() ? "converted to sRGB from an ICC profile of no description"
                                        : "converted to sRGB from the ICC profile '" + *from + "'");
            toldColour_ = true; // once a file, whatever its pages
        }
    }
    source_ = steps_.autoOrient ? Upright(std::move(stepped)) : std::move(stepped);
    return std::nullopt;
}

// What the decoder could not keep of the metadata, past the first said,
// which the output would otherwise have carried; returns how many are said.
size_t ImagePipeline::WarnLeftOut(const ImageMetadata &metadata, size_t said, bool strip) const {
    if (!strip && events_.warned)
        for (size_t i = said; i < metadata.leftOut.size(); ++i)
            events_.warned("left out of the metadata: " + metadata.leftOut[i]);
    return metadata.leftOut.size();
}

std::optional<Failure> ImagePipeline::Run(FILE *output, const EncodeSettings &encode) {
    const bool overlap = run_.overlapStages && largestPixels_ >= run_.overlapFromPixels;
    std::unique_ptr<ImageSink> sink, behind;
    ImageSink *writing = nullptr;
    for (int page = 1;; ++page) {
        if (page > 1)
            if (auto failed = OpenPage(page))
                return failed;
        std::unique_ptr<ImageSource> ahead = overlap ? ReadAhead(*source_) : nullptr;
        ImageSource &reading = ahead ? *ahead : *source_;
        if (auto failed = reading.Start(reserved_))
            return failed;
        const ImageShape shape = {reading.Width(), reading.Height(), reading.Channels()};
        if (!writing) {
            Failure failure{HostError::CannotWrite, ""};
            if (!(sink = OpenSink(output, shape, reading.Metadata(), encode, &failure)))
                return failure;
            behind = overlap ? WriteBehind(*sink, shape, widest_) : nullptr;
            writing = behind ? behind.get() : sink.get();
        } else if (auto failed = NextPage(*writing, shape, reading.Metadata(), encode.strip)) {
            return failed;
        }
        const size_t leftOutSaid = WarnLeftOut(reading.Metadata(), 0, encode.strip);
        if (auto failed = ToneAtStrength(module_, reading, *writing, steps_.strength, events_))
            return failed;
        if (auto failed = reading.Finish())
            return failed;
        WarnLeftOut(reading.Metadata(), leftOutSaid, encode.strip);
        if (page == pages_)
            return writing->Finish(WithThumbnailToned(reading.Metadata()));
    }
}

std::unique_ptr<ImageSink> ImagePipeline::OpenSink(FILE *output, const ImageShape &shape,
                                                   const ImageMetadata &metadata,
                                                   const EncodeSettings &encode, Failure *failure) {
    std::vector<std::string> warnings;
    if (!encode.strip)
        if (std::optional<std::string> dropped = DroppedMetadataWarning(*format_, metadata))
            warnings.push_back(*dropped);
    std::unique_ptr<ImageSink> sink = format_->openSink(output, shape, WithThumbnailToned(metadata),
                                                        encode, run_.pool, &warnings, failure);
    if (sink && events_.warned)
        for (const std::string &warning : warnings)
            events_.warned(warning);
    return sink;
}

// A later page begun, what its metadata loses to the format said as for the first.
std::optional<Failure> ImagePipeline::NextPage(ImageSink &writing, const ImageShape &shape,
                                               const ImageMetadata &metadata, bool strip) {
    if (!strip && events_.warned)
        if (std::optional<std::string> dropped = DroppedMetadataWarning(*format_, metadata))
            events_.warned(*dropped);
    return writing.NextPage(shape, WithThumbnailToned(metadata));
}

// The sink's metadata at its opening and, a pipe's records after the image
// read by then, at its end: the thumbnail toned once, for both; the texts
// where the output has a home for them.
ImageMetadata ImagePipeline::WithThumbnailToned(const ImageMetadata &metadata) {
    ImageMetadata toned = WithTextsCarried(*format_, metadata);
    if (toned.exif != colourExif_) {
        colourExif_ = toned.exif;
        // the decoder's is the orientation the thumbnail was stored in
        tonedExif_ = WithTonedThumbnail(module_, toned.exif, steps_.strength,
                                        steps_.autoOrient ? StoredOrientation(decoder_->Metadata())
                                                          : uint16_t{1});
    }
    toned.exif = tonedExif_;
    return toned;
}
