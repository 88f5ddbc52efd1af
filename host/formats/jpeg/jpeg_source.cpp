// JPEG decoding with libjpeg-turbo, straight to blue, green, red. Warnings
// (libjpeg's name for corrupt or truncated data, which it would otherwise
// paper over with grey) are errors here, and no error may reach exit().
// Baseline images stream; progressive and other multi-scan images are
// gathered whole by libjpeg, within the memory budget it is given.
#include "formats/image_limits.h"
#include "formats/codec_open.h"
#include "formats/image_source.h"
#include "formats/jpeg/jpeg_codec.h"
#include "formats/jpeg/jpeg_coding.h"
#include "formats/jpeg/jpeg_errors.h"
#include "formats/jpeg/jpeg_kept_markers.h"
#include "formats/jpeg/jpeg_metadata.h"
#include "formats/jpeg/jpeg_scan_walk.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Each scan of a progressive image is a pass over the whole image, so a
// file of many tiny scans costs minutes of work for a few kilobytes.
constexpr int MaxScans = 500;
constexpr char TooManyScans[] = "too many scans (more than 500)";
// What libjpeg holds besides the coefficients of a multi-scan image (its
// tables, input buffer and rows being upsampled), which its memory limit
// counts too.
constexpr uint64_t LibjpegWorkingBytes = uint64_t{16} << 20;

uint64_t RoundedUp(uint64_t value, uint64_t step) { return (value + step - 1) / step * step; }

class JpegSource final : public ImageSource {
public:
    explicit JpegSource(FILE *file) : file_(file) {
        info_.err = JpegErrorsInstall(&errors_, HostError::CorruptImage);
    }
    ~JpegSource() override { jpeg_destroy_decompress(&info_); }

    std::optional<Failure> Open(const DecodeLimits &limits);
    uint64_t WholeImageBytes() const override;
    std::optional<Failure> Start(uint64_t memoryLimit) override;
    std::optional<Failure> ReadRow(uint8_t *row) override;
    std::optional<Failure> Finish() override;

private:
    static void CountScans(j_common_ptr codec);
    void CopyMetadata();
    Failure Failed() const { return Failure{errors_.kind, errors_.message}; }

    FILE *file_;
    JpegErrors errors_;
    jpeg_decompress_struct info_{};
    jpeg_progress_mgr scans_{};
    JpegKeptMarkers markers_;
};

void JpegSource::CountScans(j_common_ptr codec) {
    auto *info = reinterpret_cast<j_decompress_ptr>(codec);
    if (info->input_scan_number > MaxScans)
        JpegFail(codec, HostError::UnsupportedImage, TooManyScans);
}

std::optional<Failure> JpegSource::Open(const DecodeLimits &limits) {
    markers_.allowance = MetadataAllowance(limits.metadataBytes);
    if (CountJpegScans(file_, MaxScans) > MaxScans)
        return Failure{HostError::UnsupportedImage, TooManyScans};
    if (setjmp(errors_.jump))
        return Failed();
    // creating allocates, and may fail as any call does: never outside a setjmp
    jpeg_create_decompress(&info_);
    scans_.progress_monitor = CountScans;
    info_.progress = &scans_;
    jpeg_stdio_src(&info_, file_);
    ReadKeptJpegMarkers(&info_, &markers_);
    jpeg_read_header(&info_, TRUE);
    if (auto failure = CheckDimensions(info_.image_width, info_.image_height, limits.pixels))
        return failure;
    if (info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK)
        return Failure{HostError::UnsupportedImage, "CMYK JPEG"};
    info_.out_color_space = JCS_EXT_BGR;
    width_ = static_cast<int32_t>(info_.image_width);
    height_ = static_cast<int32_t>(info_.image_height);
    channels_ = 3;
    CopyMetadata();
    return std::nullopt;
}

// libjpeg keeps every coefficient of a multi-scan image: 64 of 2 bytes for
// each 8 x 8 block of each component, its blocks counted in whole groups
// of the component's sampling factors.
uint64_t JpegSource::WholeImageBytes() const {
    if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&info_)))
        return 0;
    uint64_t bytes = 0;
    for (int c = 0; c < info_.num_components; ++c) {
        const jpeg_component_info &component = info_.comp_info[c];
        bytes +=
            RoundedUp(component.width_in_blocks, static_cast<uint64_t>(component.h_samp_factor)) *
            RoundedUp(component.height_in_blocks, static_cast<uint64_t>(component.v_samp_factor)) *
            DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

std::optional<Failure> JpegSource::Start(uint64_t memoryLimit) {
    if (setjmp(errors_.jump))
        return Failed();
    // held to what the file reserved, not to the whole run's budget
    info_.mem->max_memory_to_use =
        static_cast<long>(std::min<uint64_t>(memoryLimit + LibjpegWorkingBytes, LONG_MAX));
    jpeg_start_decompress(&info_);
    return std::nullopt;
}

void JpegSource::CopyMetadata() {
    metadata_.records = std::move(markers_.records);
    if (info_.saw_JFIF_marker && info_.X_density && info_.Y_density && info_.density_unit <= 2)
        metadata_.density = Density{static_cast<Density::Unit>(info_.density_unit), info_.X_density,
                                    info_.Y_density};
    ParseJpegRecords(&metadata_, info_.jpeg_color_space == JCS_GRAYSCALE);
    markers_.allowance.NoteLeftOut(&metadata_.leftOut);
    metadata_.jpegCoding = CodingOf(info_);
}

std::optional<Failure> JpegSource::ReadRow(uint8_t *row) {
    if (setjmp(errors_.jump))
        return Failed();
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&info_, rows, 1) != 1)
        return Failure{HostError::CorruptImage, "the image data ends early"};
    return std::nullopt;
}

std::optional<Failure> JpegSource::Finish() {
    if (setjmp(errors_.jump))
        return Failed();
    jpeg_finish_decompress(&info_);
    return std::nullopt;
}

} // namespace

std::unique_ptr<ImageSource> OpenJpegSource(FILE *file, const DecodeLimits &limits,
                                            Failure *failure) {
    return OpenCodec<ImageSource>(std::make_unique<JpegSource>(file), failure, limits);
}
