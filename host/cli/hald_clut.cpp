/*
 * Tones an identity table through the module and writes it either straight into an in-order stream
 * or into an output file that is then committed. WriteHaldClut resolves the path and picks the
 * route; on both, WriteTable gets an open stream and joins source, toning and sink. An empty
 * result means success, and the first Failure ends the work. WriteHaldClut does not ask
 * HaldClutFormatIsExact itself, so that check has to come before it.
 */
#include "cli/hald_clut.h"

#include "files/open_file.h"
#include "files/output_file.h"
#include "files/output_target.h"
#include "formats/identity_hald.h"
#include "formats/image_sink.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/webp/webp_format.h"
#include "run/pipeline/open_image.h"
#include "run/pipeline/toning_at_strength.h"
#include "run/usable_machine.h"
#include "threads/worker_pool.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

bool HaldClutFormatIsExact(const ImageFormat &format, const EncodeSettings &settings,
                           std::string *error) {
    // Formats are told apart by address, which works as long as each is a single shared object.
    if (&format == &JpegFormat || (&format == &WebpFormat && !settings.webpLossless)) {
        *error = std::string("a Hald CLUT in ") + format.name +
                 " would lose the filter's values: write PNG, BMP, TIFF or, with "
                 "--webp-lossless, WebP";
        return false;
    }
    return true;
}

namespace {

// The table toned into stream as format.
std::optional<Failure> WriteTable(const PluginModule &module, int level, FILE *stream,
                                  const ImageFormat &format, const FilterSettings &settings) {
    std::unique_ptr<ImageSource> identity = IdentityHaldSource(level);
    const ImageShape shape = {identity->Width(), identity->Height(), identity->Channels()};
    // one image: the helper threads a batch shares out are all its own
    WorkerPool pool(UsableCores());
    std::vector<std::string> warnings;
    Failure failure{HostError::CannotWrite, ""};
    std::unique_ptr<ImageSink> sink =
        format.openSink(stream, shape, ImageMetadata{}, settings.encode, pool, &warnings, &failure);
    if (!sink)
        return failure;
    if (auto started = identity->Start(0))
        return started;
    // Finish is reached only after toning has succeeded, so a failed table is not completed as if
    // it were whole.
    if (auto toned = ToneAtStrength(module, *identity, *sink, settings.steps.strength, {}))
        return toned;
    return sink->Finish(ImageMetadata{});
}

} // namespace

std::optional<Failure> WriteHaldClut(const PluginModule &module, int level, const std::string &path,
                                     const ImageFormat &format, const FilterSettings &settings,
                                     bool *existed) {
    // where an image's output would go: a device, FIFO or socket written
    // in order, not replaced by a file; a link's target
    Failure failure{HostError::CannotWrite, ""};
    const std::optional<OutputTarget> target = ResolveOutput(path, &failure);
    if (!target)
        return failure;
    if (target->inOrder) {
        if (auto failed = CheckInOrder(format, HostError::CannotWrite))
            return failed;
        OpenFile stream = OpenInOrder(target->path, &failure);
        if (!stream)
            return failure;
        if (auto failed = WriteTable(module, level, stream.get(), format, settings))
            return failed;
        // The last bytes may still be in the stdio buffer, so a full device or closed pipe may
        // show up only here.
        if (std::fflush(stream.get()) != 0)
            return Failure{HostError::CannotWrite, std::strerror(errno)};
        return std::nullopt;
    }
    // Looking before the table is made saves toning one that would not be kept. It is a normal
    // return, so the caller learns of it only through *existed.
    if (settings.noClobber && access(target->path.c_str(), F_OK) == 0) {
        *existed = true;
        return std::nullopt;
    }
    OutputFile out;
    if (auto created = out.Create(target->path))
        return created;
    if (auto failed = WriteTable(module, level, out.Stream(), format, settings))
        return failed;
    // The file may have appeared while the table was being toned, so Commit is told again whether
    // it may replace one.
    return out.Commit(!settings.noClobber, existed);
}
