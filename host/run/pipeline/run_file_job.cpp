#include "run/pipeline/run_file_job.h"

#include "files/open_file.h"
#include "files/output_target.h"
#include "formats/file_end.h"
#include "formats/format_registry.h"
#include "run/pipeline/image_pipeline.h"
#include "run/pipeline/image_stream.h"
#include "run/pipeline/job_output.h"
#include "run/pipeline/open_image.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// A file of several images is toned whole into a format that holds them
// all, otherwise only as the one that --page picks: toning the first alone
// would silently drop the others. Says how many pages are toned.
std::optional<Failure> TurnToPage(ImageSource &source, const ImageFormat &inputFormat,
                                  const ImageFormat &outputFormat, int page, int *toned) {
    const int pages = source.Pages();
    const std::string count = std::to_string(pages) + " " + source.PageNoun();
    *toned = 1;
    if (pages > 1 && page == 0 && inputFormat.holds & outputFormat.holds & HoldsPages) {
        *toned = pages;
        return std::nullopt;
    }
    if (pages > 1 && page == 0)
        return Failure{HostError::UnsupportedImage,
                       "it has " + count + "; pick one with --page N (from 1)"};
    if (page > pages)
        return Failure{HostError::UnsupportedImage, "--page " + std::to_string(page) +
                                                        ", but it has " +
                                                        (pages > 1 ? count : "one image")};
    return page == 0 ? std::nullopt : source.TurnTo(page);
}

// The image in input toned into output after those before it; its pixels
// said in *pixels once its header is read. input may be replaced by a
// stream of the same bytes.
std::optional<Failure> ToneImage(RunContext &run, const PluginModule &module, OpenFile &input,
                                 const FileJob &job, const FilterSettings &settings,
                                 const FileEvents &events, JobOutput &output, uint64_t *pixels) {
    Failure failure{HostError::CannotOpen, ""};
    const ImageFormat *inputFormat = nullptr;
    std::unique_ptr<ImageSource> source = OpenImage(
        input,
        DecodeLimits{settings.pixelCap, KeptMetadataWithin(run.budget.Total(), settings.steps)},
        &inputFormat, &failure);
    if (!source)
        return failure;
    const ImageFormat &outputFormat = job.format ? *job.format : *inputFormat;
    int pages = 1;
    if (auto failed = TurnToPage(*source, *inputFormat, outputFormat, settings.page, &pages))
        return failed;

    ImagePipeline pipeline(run, module, events);
    std::optional<Failure> failed =
        pipeline.Prepare(std::move(source), outputFormat, settings.steps, pages, settings.pixelCap);
    *pixels = pipeline.Pixels();
    if (failed)
        return failed;
    if (events.started)
        events.started(pipeline.Source().Width(), pipeline.Rows());
    return output.Write(pipeline, outputFormat, pages, settings.encode);
}

// "after 2 PNG images, which were toned, "
std::string AfterToned(int toned, const ImageFormat &format) {
    return "after " + std::to_string(toned) + " " + format.name + " image" +
           (toned == 1 ? ", which was" : "s, which were") + " toned, ";
}

// Why the image that begins with signature cannot follow toned images of
// format in output, if it cannot.
std::optional<Failure> CannotFollow(const std::vector<uint8_t> &signature, int toned,
                                    const ImageFormat &format, const FileJob &job,
                                    const JobOutput &output) {
    const ImageFormat *next = FormatFromSignature(signature.data(), signature.size());
    if (!next)
        return Failure{HostError::CorruptImage,
                       AfterToned(toned, format) + "bytes follow that are no image"};
    if (next != &format)
        return Failure{HostError::UnsupportedImage,
                       AfterToned(toned, format) + "a " + next->name +
                           " follows; the images of a stream must be of one format"};
    if (!output.Streams())
        return Failure{HostError::UnsupportedImage,
                       "it holds more than one image, and only a stream such as standard output "
                       "(OUTPUT -) takes them one after another; nothing was written"};
    const ImageFormat &written = job.format ? *job.format : format;
    if (!written.fileEnd)
        return Failure{HostError::UnsupportedImage,
                       AfterToned(toned, format) + "another follows, and " + written.name +
                           " files cannot follow one another in a stream"};
    return std::nullopt;
}

// Standard input's images one after another, as far as their format tells
// where each ends; a format that cannot tell is read as one file, as a
// named input is. Fails at the first image that cannot follow.
std::optional<Failure> ToneStandardInput(RunContext &run, const PluginModule &module,
                                         const FileJob &job, const FilterSettings &settings,
                                         const FileEvents &events, JobOutput &output,
                                         uint64_t *pixels) {
    ImageStream images(dup(STDIN_FILENO));
    StreamBuffer buffer; // each image's in turn
    const ImageFormat *format = nullptr;
    for (int toned = 0;; ++toned) {
        std::vector<uint8_t> signature;
        if (auto failed = images.Peek(SignatureBytes, &signature))
            return failed;
        if (toned > 0 && signature.empty())
            return std::nullopt;
        if (toned > 0)
            if (auto refused = CannotFollow(signature, toned, *format, job, output))
                return refused;
        format = FormatFromSignature(signature.data(), signature.size());
        const bool framed = format && format->fileEnd;
        OpenFile file = framed ? images.Next(format->fileEnd()) : images.Rest();
        if (!file)
            return Failure{HostError::OutOfMemory, ""};
        buffer.GiveTo(file.get());
        // the bar follows the first image; a stream's count is not known
        FileEvents told = events;
        if (toned > 0) {
            told.started = nullptr;
            told.rowsDone = nullptr;
        }
        uint64_t imagePixels = 0;
        std::optional<Failure> failed =
            ToneImage(run, module, file, job, settings, told, output, &imagePixels);
        *pixels += imagePixels;
        if (failed && toned > 0)
            failed->detail = AfterToned(toned, *format) + "the next failed: " + failed->detail;
        if (failed || !framed)
            return failed;
        if (std::optional<Failure> unread = images.SkipToEnd()) {
            unread->detail = AfterToned(toned + 1, *format) + unread->detail;
            return unread;
        }
    }
}

} // namespace

FileOutcome RunFileJob(RunContext &run, const PluginModule &module, const FileJob &job,
                       const FilterSettings &settings, const FileEvents &events) {
    Failure failure{HostError::CannotOpen, ""};
    std::optional<OutputTarget> target;
    if (job.output != "-" && !(target = ResolveOutput(job.output, &failure)))
        return FileOutcome{failure};
    if (settings.noClobber && target && !target->inOrder && access(target->path.c_str(), F_OK) == 0)
        return FileOutcome{std::nullopt, true};
    JobOutput output(target ? &*target : nullptr);
    uint64_t pixels = 0;
    std::optional<Failure> failed;
    if (job.input == "-") {
        failed = ToneStandardInput(run, module, job, settings, events, output, &pixels);
    } else {
        StreamBuffer buffer;
        OpenFile file(std::fopen(job.input.c_str(), "rb"));
        if (!file)
            return FileOutcome{Failure{HostError::CannotOpen, std::strerror(errno), errno}};
        buffer.GiveTo(file.get());
        failed = ToneImage(run, module, file, job, settings, events, output, &pixels);
    }
    if (failed)
        return FileOutcome{failed, false, pixels};
    bool existed = false;
    std::optional<Failure> committed = output.Commit(!settings.noClobber, &existed);
    return FileOutcome{committed, existed, pixels};
}
