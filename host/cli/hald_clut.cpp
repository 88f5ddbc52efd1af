#include "cli/hald_clut.h"

#include "files/output_file.h"
#include "formats/identity_hald.h"
#include "formats/image_sink.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/webp/webp_format.h"
#include "run/pipeline/toning_at_strength.h"
#include "run/usable_machine.h"
#include "threads/worker_pool.h"

#include <memory>
#include <vector>

bool HaldClutFormatIsExact(const ImageFormat &format, const EncodeSettings &settings,
                           std::string *error) {
    if (&format == &JpegFormat || (&format == &WebpFormat && !settings.webpLossless)) {
        *error = std::string("a Hald CLUT in ") + format.name +
                 " would lose the filter's values: write PNG, BMP, TIFF or, with "
                 "--webp-lossless, WebP";
        return false;
    }
    return true;
}

std::optional<Failure> WriteHaldClut(const PluginModule &module, int level, const std::string &path,
                                     const ImageFormat &format, const FilterSettings &settings) {
    std::unique_ptr<ImageSource> identity = IdentityHaldSource(level);
    const ImageShape shape = {identity->Width(), identity->Height(), identity->Channels()};
    // one image: the helper threads a batch shares out are all its own
    WorkerPool pool(UsableCores());
    OutputFile out;
    if (auto created = out.Create(path))
        return created;
    std::vector<std::string> warnings;
    Failure failure{HostError::CannotWrite, ""};
    std::unique_ptr<ImageSink> sink = format.openSink(out.Stream(), shape, ImageMetadata{},
                                                      settings.encode, pool, &warnings, &failure);
    if (!sink)
        return failure;
    if (auto started = identity->Start(0))
        return started;
    if (auto toned = ToneAtStrength(module, *identity, *sink, settings.steps.strength, {}))
        return toned;
    if (auto finished = sink->Finish(ImageMetadata{}))
        return finished;
    sink.reset();
    return out.Commit();
}
