/*
 * Turns a whole JPEG stream in memory into blue-green-red pixels, and such pixels into a stream,
 * through libjpeg. Each call makes a codec object of its own and runs it once. An error inside
 * libjpeg jumps back to the setjmp at the head of Decode or Encode, which then gives false, and
 * the free functions turn that into an empty optional.
 */
#include "formats/jpeg/jpeg_bytes.h"

#include "formats/jpeg/jpeg_errors.h"

#include <cstdlib>

namespace {

class Decoder {
public:
    Decoder() {
        // err goes in first: the create call clears the rest of the struct but keeps this pointer.
        info_.err = JpegErrorsInstall(&errors_, HostError::CorruptImage);
        jpeg_create_decompress(&info_);
    }
    ~Decoder() { jpeg_destroy_decompress(&info_); }

    bool Decode(const std::vector<uint8_t> &jpeg, uint64_t maxPixels, BgrImage *image) {
        if (setjmp(errors_.jump))
            return false;
        jpeg_mem_src(&info_, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&info_, TRUE);
        // Judged from the header alone, before libjpeg sets up its working buffers and before
        // pixels is resized; an image of exactly maxPixels passes.
        if (uint64_t{info_.image_width} * info_.image_height > maxPixels)
            return false;
        info_.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&info_);
        image->width = info_.output_width;
        image->height = info_.output_height;
        image->pixels.resize(size_t{image->width} * image->height * 3);
        while (info_.output_scanline < info_.output_height) {
            // jpeg_read_scanlines moves output_scanline on, which both picks the row and ends the
            // loop: at a width of 160, row 2 starts at byte 2 * 160 * 3 = 960.
            JSAMPROW row = image->pixels.data() + size_t{info_.output_scanline} * image->width * 3;
            jpeg_read_scanlines(&info_, &row, 1);
        }
        jpeg_finish_decompress(&info_);
        return true;
    }

private:
    JpegErrors errors_;
    jpeg_decompress_struct info_{};
};

class Encoder {
public:
    Encoder() {
        info_.err = JpegErrorsInstall(&errors_, HostError::CannotWrite);
        jpeg_create_compress(&info_);
    }
    ~Encoder() {
        jpeg_destroy_compress(&info_);
        std::free(bytes_);
    }

    bool Encode(const BgrImage &image, int quality, std::vector<uint8_t> *jpeg) {
        if (setjmp(errors_.jump))
            return false;
        jpeg_mem_dest(&info_, &bytes_, &size_);
        info_.image_width = image.width;
        info_.image_height = image.height;
        info_.input_components = 3;
        info_.in_color_space = JCS_EXT_BGR;
        // The defaults depend on in_color_space and include a quality, so this comes after the one
        // and before jpeg_set_quality.
        jpeg_set_defaults(&info_);
        jpeg_set_quality(&info_, quality, TRUE);
        info_.write_JFIF_header = FALSE; // EXIF's thumbnail is a bare stream
        jpeg_start_compress(&info_, TRUE);
        while (info_.next_scanline < info_.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data()) +
                           size_t{info_.next_scanline} * image.width * 3;
            jpeg_write_scanlines(&info_, &row, 1);
        }
        jpeg_finish_compress(&info_);
        // bytes_ and size_ have their final values only once jpeg_finish_compress has run.
        jpeg->assign(bytes_, bytes_ + size_);
        return true;
    }

private:
    JpegErrors errors_;
    jpeg_compress_struct info_{};
    unsigned char *bytes_ = nullptr;
    unsigned long size_ = 0;
};

} // namespace

std::optional<BgrImage> DecodeJpegBytes(const std::vector<uint8_t> &jpeg, uint64_t maxPixels) {
    BgrImage image;
    if (!Decoder().Decode(jpeg, maxPixels, &image))
        return std::nullopt;
    return image;
}

std::optional<std::vector<uint8_t>> EncodeJpegBytes(const BgrImage &image, int quality) {
    std::vector<uint8_t> jpeg;
    if (!Encoder().Encode(image, quality, &jpeg))
        return std::nullopt;
    return jpeg;
}
