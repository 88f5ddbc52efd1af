#include "run/srgb_source.h"

#include <lcms2.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Rows converted at once: enough to share out among the helpers, no more
// than about a megabyte (two bands are held).
int32_t BandRows(size_t rowBytes, int32_t height) {
    constexpr size_t MostRows = 64, MostBytes = size_t{1} << 20;
    const size_t fitting = rowBytes ? MostBytes / rowBytes : MostRows;
    return static_cast<int32_t>(std::max<size_t>(
        1, std::min({MostRows, fitting, static_cast<size_t>(std::max<int32_t>(height, 1))})));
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

// Rows read from the source, converted on the helpers while the next
// rows are read.
struct Band {
    std::vector<uint8_t> pixels;
    int32_t rows = 0;
    int32_t partsLeft = 0;
    std::mutex mutex;
    std::condition_variable converted;

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        converted.wait(lock, [this] { return partsLeft == 0; });
    }
};

class SrgbSource final : public ImageSource {
public:
    SrgbSource(std::unique_ptr<ImageSource> source, cmsHTRANSFORM transform, WorkerPool &pool)
        : source_(std::move(source)), transform_(transform), pool_(pool),
          rowBytes_(static_cast<size_t>(source_->Width()) *
                    static_cast<size_t>(source_->Channels())),
          bandRows_(BandRows(rowBytes_, source_->Height())) {
        width_ = source_->Width();
        height_ = source_->Height();
        channels_ = source_->Channels();
        for (Band &band : bands_)
            band.pixels.resize(rowBytes_ * static_cast<size_t>(bandRows_));
        TakeMetadata();
    }
    ~SrgbSource() override {
        for (Band &band : bands_)
            band.Wait();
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
    std::optional<Failure> Fill(Band &band);

    std::unique_ptr<ImageSource> source_;
    cmsHTRANSFORM transform_;
    WorkerPool &pool_;
    const size_t rowBytes_;
    const int32_t bandRows_;
    Band bands_[2];
    int current_ = 0;        // the band whose rows are handed out
    int32_t handedOut_ = -1; // of its rows; -1 before the first band is read
    int32_t rowsRead_ = 0;
};

// Reads the next rows into band, then has the helpers convert them, a
// part each, while this thread goes on.
std::optional<Failure> SrgbSource::Fill(Band &band) {
    band.rows = std::min(bandRows_, height_ - rowsRead_);
    for (int32_t y = 0; y < band.rows; ++y)
        if (auto failed = source_->ReadRow(&band.pixels[static_cast<size_t>(y) * rowBytes_]))
            return failed;
    rowsRead_ += band.rows;
    const int32_t parts =
        std::min<int32_t>(band.rows, std::max<int32_t>(1, static_cast<int32_t>(pool_.Threads())));
    band.partsLeft = parts;
    for (int32_t part = 0; part < parts; ++part)
        pool_.Submit([this, &band, parts, part] {
            for (int32_t y = band.rows * part / parts; y < band.rows * (part + 1) / parts; ++y) {
                uint8_t *at = &band.pixels[static_cast<size_t>(y) * rowBytes_];
                cmsDoTransform(transform_, at, at, static_cast<cmsUInt32Number>(width_));
            }
            std::lock_guard<std::mutex> lock(band.mutex);
            if (--band.partsLeft == 0)
                band.converted.notify_all();
        });
    return std::nullopt;
}

std::optional<Failure> SrgbSource::ReadRow(uint8_t *row) {
    if (handedOut_ < 0) {
        for (Band &band : bands_)
            if (auto failed = Fill(band))
                return failed;
        handedOut_ = 0;
    } else if (handedOut_ == bands_[current_].rows) {
        // its rows handed out, the band takes the rows after the other's
        if (auto failed = Fill(bands_[current_]))
            return failed;
        current_ ^= 1;
        handedOut_ = 0;
    }
    Band &band = bands_[current_];
    band.Wait();
    std::copy_n(&band.pixels[static_cast<size_t>(handedOut_++) * rowBytes_], rowBytes_, row);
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
                                    Failure *failure) {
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
    if (input)
        cmsCloseProfile(input);
    if (srgb)
        cmsCloseProfile(srgb);
    if (!transform) {
        *failure = Failure{HostError::UnsupportedImage,
                           "an ICC profile that lcms2 cannot convert to sRGB"};
        return nullptr;
    }
    return std::make_unique<SrgbSource>(std::move(source), transform, pool);
}
