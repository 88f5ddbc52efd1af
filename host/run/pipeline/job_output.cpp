#include "run/pipeline/job_output.h"

#include "run/pipeline/open_image.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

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

std::optional<Failure> JobOutput::Write(ImagePipeline &pipeline, const ImageFormat &format,
                                        int pages, const EncodeSettings &settings) {
    Failure failure{HostError::CannotWrite, ""};
    if (!target_) {
        if (auto failed = CheckSeekable(format, stdout, HostError::CannotWrite))
            return failed;
        if (pages == 1)
            return WriteInOrder(pipeline, stdout, settings);
        OpenFile readable = ReadableStandardOutput(&failure);
        if (!readable)
            return failure;
        return WriteInOrder(pipeline, readable.get(), settings);
    }
    if (target_->inOrder) {
        if (auto failed = CheckInOrder(format, HostError::CannotWrite))
            return failed;
        if (!inOrder_) {
            inOrder_ = OpenInOrder(target_->path, &failure);
            if (!inOrder_)
                return failure;
            buffer_.GiveTo(inOrder_.get());
        }
        return WriteInOrder(pipeline, inOrder_.get(), settings);
    }
    if (auto created = file_.Create(target_->path))
        return created;
    return pipeline.Run(file_.Stream(), settings);
}

std::optional<Failure> JobOutput::Commit(bool replace, bool *existed) {
    if (Streams())
        return std::nullopt;
    return file_.Commit(replace, existed);
}
