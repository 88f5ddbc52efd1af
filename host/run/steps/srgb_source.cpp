#include "run/steps/srgb_source.h"

#include <lcms2.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// How the rows in flight are grouped: a group of about 64 KiB of rows is
// one helper's task, and enough groups are in flight to keep the helpers
// busy, 4 MiB at most.
struct Grouping {
    int32_t rows;   // a group's
    int32_t groups; // in flight
};
Grouping GroupingOf(size_t rowBytes, size_t helpers) {
    constexpr size_t TaskBytes = size_t{64} << 10, MostBytes = size_t{4} << 20;
    const size_t rows = std::max<size_t>(1, TaskBytes / std::max<size_t>(rowBytes, 1));
    const size_t groups = std::max<size_t>(
        2, std::min(helpers + 2, MostBytes / std::max<size_t>(rows * rowBytes, 1)));
    return {static_cast<int32_t>(rows), static_cast<int32_t>(groups)};
}

// lcms2's own sRGB, saved once: what the outputs carry.
const std::vector<uint8_t> &SrgbProfileBytes() {
    static const std::vector<uint8_t> bytes = [] {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(srgb, nullptr, &size);
        std::vector<uint8_t> saved(size);
        cmsSaveProfileToMem(srgb, saved.data(), &size);
        cmsCloseProfile(srgb);
        return saved;
    }();
    return bytes;
}

// Rows read from the source, converted on a helper while more are read.
struct Group {
    std::vector<uint8_t> pixels;
    bool converting = false;
    std::mutex mutex;
    std::condition_variable converted;

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        converted.wait(lock, [this] { return !converting; });
    }
};

class SrgbSource final : public ImageSource {
public:
    SrgbSource(std::unique_ptr<ImageSource> source, cmsHTRANSFORM transform, WorkerPool &pool)
        : source_(std::move(source)), transform_(transform), pool_(pool),
          rowBytes_(static_cast<size_t>(source_->Width()) *
                    static_cast<size_t>(source_->Channels())),
          grouping_(GroupingOf(rowBytes_, pool.Threads())),
          groups_(static_cast<size_t>(grouping_.groups)) {
        width_ = source_->Width();
        height_ = source_->Height();
        channels_ = source_->Channels();
        for (Group &group : groups_)
            group.pixels.resize(rowBytes_ * static_cast<size_t>(grouping_.rows));
        TakeMetadata();
    }
    ~SrgbSource() override {
        for (Group &group : groups_)
            group.Wait();
        cmsDeleteTransform(transform_);
    }

    uint64_t WholeImageBytes() const override { return source_->WholeImageBytes(); }
    std::optional<Failure> Start(uint64_t memoryLimit) override {
        auto failed = source_->Start(memoryLimit);
        TakeMetadata();
        return failed;
    }
    std::optional<Failure> ReadRow(uint8_t *row) override;
    std::optional<Failure> Finish() override {
        auto failed = source_->Finish();
        TakeMetadata();
        return failed;
    }

private:
    // The source's metadata, which grows as it is read, telling sRGB.
    void TakeMetadata() {
        metadata_ = source_->Metadata();
        metadata_.iccProfile = SrgbProfileBytes();
        if (metadata_.origin && metadata_.origin->recordProfile)
            metadata_.origin->recordProfile(&metadata_);
    }
    Group &GroupOf(int32_t row) {
        return groups_[static_cast<size_t>(row / grouping_.rows % grouping_.groups)];
    }
    uint8_t *RowIn(Group &group, int32_t row) {
        return &group.pixels[static_cast<size_t>(row % grouping_.rows) * rowBytes_];
    }
    void Convert(Group &group, int32_t rows);

    std::unique_ptr<ImageSource> source_;
    cmsHTRANSFORM transform_;
    WorkerPool &pool_;
    const size_t rowBytes_;
    const Grouping grouping_;
    std::vector<Group> groups_;
    int32_t rowsRead_ = 0, rowsHandedOut_ = 0;
};

void SrgbSource::Convert(Group &group, int32_t rows) {
    {
        std::lock_guard<std::mutex> lock(group.mutex);
        group.converting = true;
    }
    pool_.Submit([this, &group, rows] {
        for (int32_t y = 0; y < rows; ++y) {
            uint8_t *at = RowIn(group, y);
            cmsDoTransform(transform_, at, at, static_cast<cmsUInt32Number>(width_));
        }
        std::lock_guard<std::mutex> lock(group.mutex);
        group.converting = false;
        group.converted.notify_all();
    });
}

// The first call fills every group; after it each reads one row and hands
// one out, so that the decoder's pace reaches the module unbroken.
std::optional<Failure> SrgbSource::ReadRow(uint8_t *row) {
    const int32_t inFlight = grouping_.rows * grouping_.groups;
    while (rowsRead_ < height_ && rowsRead_ - rowsHandedOut_ < inFlight) {
        Group &group = GroupOf(rowsRead_);
        if (auto failed = source_->ReadRow(RowIn(group, rowsRead_)))
            return failed;
        ++rowsRead_;
        if (rowsRead_ % grouping_.rows == 0 || rowsRead_ == height_)
            Convert(group, (rowsRead_ - 1) % grouping_.rows + 1);
    }
    Group &group = GroupOf(rowsHandedOut_);
    group.Wait();
    std::copy_n(RowIn(group, rowsHandedOut_), rowBytes_, row);
    ++rowsHandedOut_;
    return std::nullopt;
}

// The layout lcms2 reads the source's rows in: its own colour, or, for a
// grey profile, the first of the three equal channels that a grey image
// arrives in, the others and alpha skipped.
cmsUInt32Number InputLayout(bool grey, int channels) {
    if (!grey)
        return channels == 4 ? TYPE_BGRA_8 : TYPE_BGR_8;
    return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) |
           EXTRA_SH(static_cast<cmsUInt32Number>(channels - 1));
}

} // namespace

std::unique_ptr<ImageSource> InSrgb(std::unique_ptr<ImageSource> source, WorkerPool &pool,
                                    Failure *failure, std::optional<std::string> *from) {
    const ImageMetadata &metadata = source->Metadata();
    const bool grey = metadata.iccProfile.empty();
    const std::vector<uint8_t> &profile = grey ? metadata.greyProfile : metadata.iccProfile;
    if (profile.empty())
        return source;
    cmsHPROFILE input =
        cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const int channels = source->Channels();
    // in place, where lcms2 leaves the extra channel, alpha, as it was;
    // without the cache of the last pixel, which threads sharing the
    // transform would race on
    cmsHTRANSFORM transform = input && srgb
                                  ? cmsCreateTransform(input, InputLayout(grey, channels), srgb,
                                                       channels == 4 ? TYPE_BGRA_8 : TYPE_BGR_8,
                                                       INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE)
                                  : nullptr;
    char description[256] = "";
    if (input) {
        cmsGetProfileInfoASCII(input, cmsInfoDescription, cmsNoLanguage, cmsNoCountry, description,
                               sizeof description);
        cmsCloseProfile(input);
    }
    if (srgb)
        cmsCloseProfile(srgb);
    if (!transform) {
        *failure = Failure{HostError::UnsupportedImage,
                           "an ICC profile that lcms2 cannot convert to sRGB"};
        return nullptr;
    }
    *from = description;
    return std::make_unique<SrgbSource>(std::move(source), transform, pool);
}
