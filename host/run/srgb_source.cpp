#include "run/srgb_source.h"

#include <lcms2.h>

#include <vector>

namespace {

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

class SrgbSource final : public ImageSource {
public:
    SrgbSource(std::unique_ptr<ImageSource> source, cmsHTRANSFORM transform)
        : source_(std::move(source)), transform_(transform) {
        width_ = source_->Width();
        height_ = source_->Height();
        channels_ = source_->Channels();
        TakeMetadata();
    }
    ~SrgbSource() override { cmsDeleteTransform(transform_); }

    uint64_t WholeImageBytes() const override { return source_->WholeImageBytes(); }
    std::optional<Failure> Start(uint64_t memoryLimit) override {
        auto failed = source_->Start(memoryLimit);
        TakeMetadata();
        return failed;
    }
    std::optional<Failure> ReadRow(uint8_t *row) override {
        if (auto failed = source_->ReadRow(row))
            return failed;
        cmsDoTransform(transform_, row, row, static_cast<cmsUInt32Number>(width_));
        return std::nullopt;
    }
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

    std::unique_ptr<ImageSource> source_;
    cmsHTRANSFORM transform_;
};

} // namespace

std::unique_ptr<ImageSource> InSrgb(std::unique_ptr<ImageSource> source, Failure *failure) {
    const std::vector<uint8_t> &profile = source->Metadata().iccProfile;
    if (profile.empty())
        return source;
    cmsHPROFILE input =
        cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const bool alpha = source->Channels() == 4;
    const cmsUInt32Number layout = alpha ? TYPE_BGRA_8 : TYPE_BGR_8;
    // in place, where lcms2 leaves the extra channel, alpha, as it was
    cmsHTRANSFORM transform =
        input && srgb ? cmsCreateTransform(input, layout, srgb, layout, INTENT_PERCEPTUAL, 0)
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
    return std::make_unique<SrgbSource>(std::move(source), transform);
}
