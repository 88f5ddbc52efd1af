// Where a job's toned images go: standard output, a device or FIFO written
// in order, or a file that appears under its name only once complete. The
// first two are streams, which several images may follow one another in.
#pragma once

#include "files/open_file.h"
#include "files/output_file.h"
#include "files/output_target.h"
#include "formats/image_format.h"
#include "run/pipeline/image_pipeline.h"
#include "values/host_error.h"
#include "values/settings.h"

#include <optional>

class JobOutput {
public:
    // target is null for standard output.
    explicit JobOutput(const OutputTarget *target) : target_(target) {}

    bool Streams() const { return !target_ || target_->inOrder; }
    // The pipeline's image, of that many pages, as format, after those
    // written before it.
    std::optional<Failure> Write(ImagePipeline &pipeline, const ImageFormat &format, int pages,
                                 const EncodeSettings &settings);
    // A file's output put in place, unless replace is unset and a file took
    // its name meanwhile, which *existed then says; a stream's is written.
    std::optional<Failure> Commit(bool replace, bool *existed);

private:
    const OutputTarget *target_;
    StreamBuffer buffer_;
    OpenFile inOrder_; // opened at the first image
    OutputFile file_;
};
