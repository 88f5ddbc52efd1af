#include "formats/jpeg/jpeg_banded_writer.h"
#include "formats/jpeg/jpeg_errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int Sos = 0xDA, Rst0 = 0xD0, Eoi = 0xD9;
constexpr size_t LargestInterval = 65535; // DRI's field

bool IsFrame(int marker) { return marker == 0xC0 || marker == 0xC1; }

// Where the data of the one scan of a JPEG libjpeg wrote begins, and its
// frame's height field; false where none is found.
bool FindScan(const std::vector<uint8_t> &jpeg, size_t *data, size_t *heightAt) {
    for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;) {
        const int marker = jpeg[at + 1];
        const size_t next = at + 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
        if (IsFrame(marker))
            *heightAt = at + 5;
        if (marker == Sos) {
            *data = next;
            return next + 2 <= jpeg.size();
        }
        at = next;
    }
    return false;
}

// A compressor whose errors jump back to the call that met them; each
// call's work in a function of its own, so that no local lives across the
// jump.
class Compressor {
public:
    Compressor() { info_.err = JpegErrorsInstall(&errors_, HostError::CannotWrite); }
    ~Compressor() {
        jpeg_destroy_compress(&info_);
        std::free(bytes_);
    }
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;

    // One band encoded as a JPEG of its own, into *out.
    bool Encode(const BandedJpegSetup &setup, uint32_t width, uint32_t rows, bool first,
                uint32_t interval, const std::vector<uint8_t> &pixels, std::vector<uint8_t> *out) {
        if (setjmp(errors_.jump))
            return false;
        jpeg_create_compress(&info_);
        jpeg_mem_dest(&info_, &bytes_, &size_);
        info_.image_width = width;
        info_.image_height = rows;
        Configure(setup);
        info_.restart_interval = first ? interval : 0;
        jpeg_start_compress(&info_, TRUE);
        if (first && setup.markers)
            setup.markers(&info_);
        for (uint32_t y = 0; y < rows; ++y) {
            JSAMPROW row = const_cast<JSAMPROW>(&pixels[size_t{y} * width * 3]);
            jpeg_write_scanlines(&info_, &row, 1);
        }
        jpeg_finish_compress(&info_);
        out->assign(bytes_, bytes_ + size_);
        return true;
    }

    // The settings setup makes, or false where libjpeg refuses them.
    bool Settle(const BandedJpegSetup &setup) {
        if (setjmp(errors_.jump))
            return false;
        jpeg_create_compress(&info_);
        Configure(setup);
        return true;
    }
    const jpeg_compress_struct &Info() const { return info_; }

private:
    void Configure(const BandedJpegSetup &setup) {
        info_.input_components = 3;
        info_.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&info_);
        setup.configure(&info_);
    }

    JpegErrors errors_;
    jpeg_compress_struct info_{};
    unsigned char *bytes_ = nullptr;
    unsigned long size_ = 0;
};

// The largest sampling factors setup gives, or none where it makes no
// single baseline scan of three components with the standard tables.
std::optional<std::pair<int, int>> LargestSampling(const BandedJpegSetup &setup) {
    Compressor compressor;
    if (!compressor.Settle(setup))
        return std::nullopt;
    const jpeg_compress_struct &info = compressor.Info();
    // bands' optimised tables would differ; one set gathered from every
    // band is not made yet, so such settings are the serial encode's
    if (info.progressive_mode || info.arith_code || info.scan_info || info.optimize_coding ||
        info.num_components != 3)
        return std::nullopt;
    int h = 1, v = 1;
    for (int c = 0; c < info.num_components; ++c) {
        h = std::max(h, info.comp_info[c].h_samp_factor);
        v = std::max(v, info.comp_info[c].v_samp_factor);
    }
    return std::pair{h, v};
}

uint32_t McusPerRow(uint32_t width, int h) {
    const uint32_t mcuWidth = static_cast<uint32_t>(DCTSIZE * h);
    return (width + mcuWidth - 1) / mcuWidth;
}

} // namespace

std::optional<JpegBands> BandedJpegWriter::BandsFor(uint32_t width, const BandedJpegSetup &setup,
                                                    uint64_t bandPixels) {
    const std::optional<std::pair<int, int>> sampling = LargestSampling(setup);
    if (!sampling || width == 0)
        return std::nullopt;
    const uint32_t mcuHeight = static_cast<uint32_t>(DCTSIZE * sampling->second);
    const uint32_t perRow = McusPerRow(width, sampling->first);
    const uint64_t mcuRows = std::min<uint64_t>(
        std::max<uint64_t>(bandPixels / width / mcuHeight, 1), LargestInterval / perRow);
    if (mcuRows == 0)
        return std::nullopt;
    return JpegBands{static_cast<uint32_t>(mcuRows * mcuHeight),
                     static_cast<uint32_t>(mcuRows * perRow)};
}

BandedJpegWriter::BandedJpegWriter(FILE *file, WorkerPool &pool, uint32_t width, uint32_t height,
                                   JpegBands bands, BandedJpegSetup setup)
    : file_(file), width_(width), height_(height), bands_(bands),
      setup_(std::make_shared<const BandedJpegSetup>(std::move(setup))),
      strips_(pool, size_t{width} * bands.rows * 3,
              [this](CompressedStrip &band) { return Put(band); }) {
    band_.reserve(size_t{width} * bands.rows * 3);
}

std::optional<Failure> BandedJpegWriter::WriteRow(const uint8_t *row) {
    band_.insert(band_.end(), row, row + size_t{width_} * 3);
    if (++rowsTaken_ % bands_.rows == 0 || rowsTaken_ == height_)
        return Submit();
    return std::nullopt;
}

std::optional<Failure> BandedJpegWriter::Submit() {
    const bool first = bandsSubmitted_++ == 0;
    const auto rows = static_cast<uint32_t>(band_.size() / (size_t{width_} * 3));
    // a single band needs no restarts
    const uint32_t interval = height_ > bands_.rows ? bands_.interval : 0;
    auto pixels = std::make_shared<std::vector<uint8_t>>(std::move(band_));
    band_.clear();
    band_.reserve(size_t{width_} * bands_.rows * 3);
    return strips_.Add([setup = setup_, width = width_, rows, first, interval,
                        pixels](CompressedStrip *strip) {
        return Compressor().Encode(*setup, width, rows, first, interval, *pixels, &strip->bytes);
    });
}

// The first band's header, its height made the image's, and its data; each
// later band's data behind the next restart marker.
std::optional<Failure> BandedJpegWriter::Put(CompressedStrip &band) {
    size_t data = 0, heightAt = 0;
    if (!FindScan(band.bytes, &data, &heightAt) || heightAt == 0)
        return Failure{HostError::CannotWrite, "a band of the image was not encoded whole"};
    const size_t end = band.bytes.size() - 2; // before EOI
    const bool first = bandsPut_++ == 0;
    if (first) {
        band.bytes[heightAt] = static_cast<uint8_t>(height_ >> 8);
        band.bytes[heightAt + 1] = static_cast<uint8_t>(height_);
        return PutBytes(band.bytes.data(), end);
    }
    const uint8_t restart[2] = {0xFF, static_cast<uint8_t>(Rst0 + (bandsPut_ - 2) % 8)};
    if (auto failed = PutBytes(restart, sizeof restart))
        return failed;
    return PutBytes(band.bytes.data() + data, end - data);
}

std::optional<Failure> BandedJpegWriter::PutBytes(const uint8_t *bytes, size_t size) {
    if (std::fwrite(bytes, 1, size, file_) != size)
        return Failure{HostError::CannotWrite, std::strerror(errno)};
    return std::nullopt;
}

std::optional<Failure> BandedJpegWriter::Finish() {
    if (auto failed = strips_.Finish())
        return failed;
    const uint8_t end[2] = {0xFF, Eoi};
    return PutBytes(end, sizeof end);
}
