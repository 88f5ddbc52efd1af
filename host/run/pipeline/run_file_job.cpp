#include "run/pipeline/run_file_job.h"

#include "files/open_file.h"
#include "files/output_file.h"
#include "files/output_target.h"
#include "run/pipeline/image_pipeline.h"
#include "run/pipeline/open_image.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

OpenFile OpenInput(const std::string &input) {
    if (input != "-")
        return OpenFile(std::fopen(input.c_str(), "rb"));
    // a descriptor of its own, so that closing the input leaves stdin be
    const int fd = dup(STDIN_FILENO);
    FILE *stream = fd < 0 ? nullptr : fdopen(fd, "rb");
    if (!stream && fd >= 0)
        close(fd);
    return OpenFile(stream);
}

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

// Standard output as a stream that reads back too: libtiff links each
// page to the one before by reading that back. Fails when its descriptor
// is open for writing alone.
OpenFile ReadableStandardOutput(Failure *failure) {
    std::fflush(stdout);
    const int fd = dup(STDOUT_FILENO);
    FILE *stream = fd < 0 ? nullptr : fdopen(fd, "r+b");
    if (!stream && fd >= 0)
        close(fd);
    if (!stream)
        *failure = Failure{HostError::CannotWrite,
                           "its pages are linked by reading back what was written, so standard "
                           "output must be open for reading too (1<>FILE), or name the output"};
    return OpenFile(stream);
}

// Standard output and devices, FIFOs and sockets: written as the image
// is encoded, with no going back.
std::optional<Failure> WriteInOrder(ImagePipeline &pipeline, FILE *stream,
                                    const EncodeSettings &settings) {
    std::optional<Failure> failed = pipeline.Run(stream, settings);
    if (!failed && std::fflush(stream) != 0)
        failed = Failure{HostError::CannotWrite, std::strerror(errno)};
    return failed;
}

} // namespace

FileOutcome RunFileJob(RunContext &run, const PluginModule &module, const FileJob &job,
                       const FilterSettings &settings, const FileEvents &events) {
    const bool toStandardOutput = job.output == "-";
    Failure failure{HostError::CannotOpen, ""};
    std::optional<OutputTarget> target{OutputTarget{job.output, true}};
    if (!toStandardOutput && !(target = ResolveOutput(job.output, &failure)))
        return FileOutcome{failure};
    if (settings.noClobber && !target->inOrder && access(target->path.c_str(), F_OK) == 0)
        return FileOutcome{std::nullopt, true};
    StreamBuffer inputBuffer;
    OpenFile file = OpenInput(job.input);
    if (!file)
        return FileOutcome{Failure{HostError::CannotOpen, std::strerror(errno)}};
    inputBuffer.GiveTo(file.get());
    const ImageFormat *inputFormat = nullptr;
    std::unique_ptr<ImageSource> source = OpenImage(
        file,
        DecodeLimits{settings.pixelCap, KeptMetadataWithin(run.budget.Total(), settings.steps)},
        &inputFormat, &failure);
    if (!source)
        return FileOutcome{failure};
    const ImageFormat &outputFormat = job.format ? *job.format : *inputFormat;
    int pages = 1;
    if (auto failed = TurnToPage(*source, *inputFormat, outputFormat, settings.page, &pages))
        return FileOutcome{failed};

    ImagePipeline pipeline(run, module, events);
    if (auto failed = pipeline.Prepare(std::move(source), outputFormat, settings.steps, pages))
        return FileOutcome{failed, false, pipeline.Pixels()};
    const uint64_t pixels = pipeline.Pixels();
    if (events.started)
        events.started(pipeline.Source().Width(), pipeline.Rows());

    if (toStandardOutput) {
        if (auto failed = CheckSeekable(outputFormat, stdout, HostError::CannotWrite))
            return FileOutcome{failed, false, pixels};
        if (pages == 1)
            return FileOutcome{WriteInOrder(pipeline, stdout, settings.encode), false, pixels};
        OpenFile readable = ReadableStandardOutput(&failure);
        if (!readable)
            return FileOutcome{failure, false, pixels};
        return FileOutcome{WriteInOrder(pipeline, readable.get(), settings.encode), false, pixels};
    }
    if (target->inOrder) {
        if (auto failed = CheckInOrder(outputFormat, HostError::CannotWrite))
            return FileOutcome{failed, false, pixels};
        StreamBuffer outputBuffer;
        OpenFile stream = OpenInOrder(target->path, &failure);
        if (!stream)
            return FileOutcome{failure, false, pixels};
        outputBuffer.GiveTo(stream.get());
        return FileOutcome{WriteInOrder(pipeline, stream.get(), settings.encode), false, pixels};
    }
    OutputFile out;
    if (auto created = out.Create(target->path))
        return FileOutcome{created, false, pixels};
    if (auto failed = pipeline.Run(out.Stream(), settings.encode))
        return FileOutcome{failed, false, pixels};
    bool existed = false;
    std::optional<Failure> committed = out.Commit(!settings.noClobber, &existed);
    return FileOutcome{committed, existed, pixels};
}
