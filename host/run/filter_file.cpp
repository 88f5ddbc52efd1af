/*
 * Takes one job from input to output, returning at the first failure. The header is read first,
 * then FilePipeline checks the output's dimensions and reserves memory, and rows move after that.
 * Standard output is written directly, while a named output goes through an OutputFile that is
 * committed once the pipeline has succeeded.
 */
#include "run/filter_file.h"

#include "files/open_file.h"
#include "files/output_file.h"
#include "run/file_pipeline.h"
#include "run/open_image.h"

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

} // namespace

FileOutcome FilterFile(RunContext &run, const PluginModule &module, const FileJob &job,
                       const FilterSettings &settings, const FileEvents &events) {
    const bool toStandardOutput = job.output == "-";
    // Looked at before the input is opened, so a kept output costs no decoding.
    if (settings.noClobber && !toStandardOutput && access(job.output.c_str(), F_OK) == 0)
        return FileOutcome{std::nullopt, true};
    // Declared before file, and so destroyed after it: the stream must not outlive a buffer it was
    // given.
    StreamBuffer inputBuffer;
    OpenFile file = OpenInput(job.input);
    if (!file)
        return FileOutcome{Failure{HostError::CannotOpen, std::strerror(errno)}};
    inputBuffer.GiveTo(file.get());
    Failure failure{HostError::CannotOpen, ""};
    const ImageFormat *inputFormat = nullptr;
    std::unique_ptr<ImageSource> source =
        OpenImage(file, settings.pixelCap, &inputFormat, &failure);
    if (!source)
        return FileOutcome{failure};
    const ImageFormat &outputFormat = job.format ? *job.format : *inputFormat;
    // Counted while source is still here, as Prepare takes it over; failures from here on still
    // report it.
    const uint64_t pixels =
        static_cast<uint64_t>(source->Width()) * static_cast<uint64_t>(source->Height());

    FilePipeline pipeline(run, module, events);
    if (auto failed = pipeline.Prepare(std::move(source), outputFormat))
        return FileOutcome{failed, false, pixels};
    // Told before rows arrive, since listeners such as Progress divide by the height.
    if (events.started)
        events.started(pipeline.Source().Width(), pipeline.Source().Height());

    if (toStandardOutput) {
        if (auto failed = CheckSeekable(outputFormat, stdout, HostError::CannotWrite))
            return FileOutcome{failed, false, pixels};
        std::optional<Failure> failed = pipeline.Run(stdout, settings.encode);
        // Buffered bytes may fail as late as this, after the pipeline has reported success.
        if (!failed && std::fflush(stdout) != 0)
            failed = Failure{HostError::CannotWrite, std::strerror(errno)};
        return FileOutcome{failed, false, pixels};
    }
    OutputFile out;
    if (auto created = out.Create(job.output))
        return FileOutcome{created, false, pixels};
    if (auto failed = pipeline.Run(out.Stream(), settings.encode))
        return FileOutcome{failed, false, pixels};
    bool existed = false;
    // existed is passed on as the outcome's skipped, the field the early check also sets.
    std::optional<Failure> committed = out.Commit(!settings.noClobber, &existed);
    return FileOutcome{committed, existed, pixels};
}
