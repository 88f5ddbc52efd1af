/*
 * Writes PNG and JPEG fixtures through libpng and libjpeg, decodes such files to packed 8-bit
 * pixels, and takes encoded files apart without a codec. Both decoders return blue, green, red
 * order in tight rows from the top, so their results compare directly. The PNG writer takes
 * samples in PNG's own order, red first, while the colour JPEG writers take blue first. Metadata
 * is built byte by byte: the Exif builder appends directories to one growing buffer, and each
 * offset it stores counts from that buffer's start. Pseudo-random bytes that depend only on a seed
 * fill images and the ICC profile, so fixtures are the same on every run.
 */
#include "image_files.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>

namespace {

// Test fixtures are made by the test itself; a libpng or libjpeg error
// there is a broken test, so it throws for the test to report, rather than
// libjpeg's default printing and calling exit().
[[noreturn]] void Throw(png_structp, png_const_charp message) { throw std::runtime_error(message); }

// libjpeg requires error_exit not to return, and the throw meets that by unwinding through the
// library's frames. The text is copied into the exception, so the local buffer may go.
[[noreturn]] void ThrowJpegError(j_common_ptr codec) {
    char message[JMSG_LENGTH_MAX];
    (*codec->err->format_message)(codec, message);
    throw std::runtime_error(std::string("libjpeg: ") + message);
}

// jpeg_std_error fills in the whole struct, so the replacement handler has to be set after it. The
// result goes into info.err before the codec object is created, because creation can already
// report an error.
jpeg_error_mgr *ThrowingJpegErrors(jpeg_error_mgr *errors) {
    jpeg_std_error(errors);
    errors->error_exit = ThrowJpegError;
    return errors;
}

// The stream returned is not null, and the caller closes it.
FILE *Open(const std::string &path, const char *mode) {
    FILE *file = std::fopen(path.c_str(), mode);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return file;
}

// Samples per pixel as the caller supplies them: a palette pixel is a single index, so it counts 1
// and not 3. The default is left for RGB with alpha.
int Channels(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// Both PNG and APNG store integers most significant byte first, so 0x78010000 becomes 78 01 00 00.
std::vector<uint8_t> BigEndian(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        bytes.insert(bytes.end(),
                     {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                      static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
    return bytes;
}

// A frame control: sequence, size, offset, delay and the two operations.
std::vector<uint8_t> FrameControl(uint32_t sequence, uint32_t width, uint32_t height) {
    std::vector<uint8_t> control = BigEndian({sequence, width, height, 0, 0});
    // The five words above give 20 bytes and these six complete the 26 of an fcTL chunk: a delay
    // of 1/10 second, then zero for both operations.
    control.insert(control.end(), {0, 1, 0, 10, 0, 0});
    return control;
}

} // namespace

// The sequence follows libpng's rules: everything set on info before png_write_info goes out ahead
// of the image, and png_write_end adds the chunks meant to follow it. Samples are one array
// element each at every bit depth, row by row without padding.
void WritePng(const std::string &path, const PngLayout &layout) {
    FILE *file = Open(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Throw, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // libpng turns down sides above one million pixels by default; this raises the limit to the
    // largest the format can express.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Three bytes make one entry, red first. The i + 2 bound drops an incomplete entry at the end,
    // so 7 bytes give 2 colours.
    for (size_t i = 0; i + 2 < layout.palette.size(); i += 3)
        palette.push_back({layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!layout.transparency.empty())
        png_set_tRNS(png, info, layout.transparency.data(),
                     static_cast<int>(layout.transparency.size()), nullptr);
    if (!layout.iccProfile.empty())
        png_set_iCCP(png, info, "test", 0, layout.iccProfile.data(),
                     static_cast<png_uint_32>(layout.iccProfile.size()));
    if (!layout.exif.empty())
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(layout.exif.size()),
                       const_cast<png_bytep>(layout.exif.data()));
    std::vector<png_unknown_chunk> chunks;
    for (const PngChunk &chunk : layout.chunks) {
        png_unknown_chunk entry{};
        // Five bytes are the four letters and the terminating zero, so a type has to be four
        // characters long.
        std::memcpy(entry.name, chunk.type.c_str(), 5);
        entry.data = const_cast<png_bytep>(chunk.data.data());
        entry.size = chunk.data.size();
        // The first location is written right after IHDR, ahead of any palette; the second waits
        // for png_write_end.
        entry.location = chunk.afterImage ? PNG_AFTER_IDAT : PNG_HAVE_IHDR;
        chunks.push_back(entry);
    }
    if (!chunks.empty()) {
        // Without this, libpng leaves out unknown chunks whose last letter is a capital, which
        // marks them unsafe to copy; acTL and fcTL are such chunks.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
        png_set_unknown_chunks(png, info, chunks.data(), static_cast<int>(chunks.size()));
    }
    png_set_check_for_invalid_index(png, 0); // a bad palette index is a test's to write
    png_write_info(png, info);
    // The rows built below hold one sample per byte, and packing makes libpng squeeze them to 1, 2
    // or 4 bits. It must be set before the first row is written.
    if (layout.bitDepth < 8)
        png_set_packing(png);

    const size_t perRow = layout.width * Channels(layout.colorType);
    const size_t bytesPerSample = layout.bitDepth == 16 ? 2 : 1;
    std::vector<uint8_t> rows(perRow * bytesPerSample * layout.height);
    for (size_t i = 0; i < perRow * layout.height; ++i) {
        // PNG stores 16-bit samples high byte first, so 0x1234 is written as 12 34 whatever the
        // host's byte order.
        if (bytesPerSample == 2) {
            rows[2 * i] = static_cast<uint8_t>(layout.samples[i] >> 8);
            rows[2 * i + 1] = static_cast<uint8_t>(layout.samples[i]);
        } else {
            rows[i] = static_cast<uint8_t>(layout.samples[i]);
        }
    }
    std::vector<png_bytep> pointers(layout.height);
    for (uint32_t y = 0; y < layout.height; ++y)
        pointers[y] = rows.data() + perRow * bytesPerSample * y;
    // Given the whole image, libpng runs the seven Adam7 passes itself, so interlaced layouts need
    // no other row handling.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// The same size and seed give the same image again, so a test can rebuild what it wrote instead of
// keeping it.
PngLayout VariedRgbPng(uint32_t width, uint32_t height, unsigned seed) {
    PngLayout layout{width, height, PNG_COLOR_TYPE_RGB};
    std::vector<uint8_t> rgb = VariedBytes(size_t{3} * width * height, seed);
    layout.samples.assign(rgb.begin(), rgb.end());
    return layout;
}

// An fcTL ahead of the image data makes the still picture itself the first frame; the second
// frame's control and data follow the image. fcTL and fdAT share one sequence, here 0, 1, 2, and
// fdAT opens with its number. acTL announces 2 frames, and 0 plays means an endless loop. Chunks
// already in still are replaced.
PngLayout TwoFrameApng(const PngLayout &still) {
    PngLayout layout = still;
    layout.chunks = {
        {"acTL", BigEndian({2, 0})},
        {"fcTL", FrameControl(0, still.width, still.height)},
        {"fcTL", FrameControl(1, still.width, still.height), true},
        {"fdAT", BigEndian({2, 0x78010000}), true},
    };
    return layout;
}

// Nothing is converted except the channel order, so a grey, palette or 16-bit file throws instead
// of passing for colour. Alpha is kept as a fourth channel.
Decoded ReadPng(const std::string &path) {
    FILE *file = Open(path, "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Throw, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    png_set_bgr(png);
    // Brings info up to date with the transformation asked for above, so it has to come after
    // png_set_bgr and before the layout is queried.
    png_read_update_info(png, info);

    Decoded image;
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    image.channels = png_get_channels(png, info);
    if (png_get_bit_depth(png, info) != 8 || image.channels < 3)
        throw std::runtime_error(path + " is not 8-bit colour");
    png_charp name;
    int compression;
    png_bytep data;
    png_uint_32 length;
    // libpng owns the memory these pointers lead to, so the bytes are copied out before the
    // structs are destroyed. Only metadata ahead of the image data has been read at this point; an
    // eXIf chunk after it would leave exif empty.
    if (png_get_iCCP(png, info, &name, &compression, &data, &length))
        image.iccProfile.assign(data, data + length);
    if (png_get_eXIf_1(png, info, &length, &data))
        image.exif.assign(data, data + length);

    image.pixels.resize(size_t{image.width} * image.channels * image.height);
    std::vector<png_bytep> rows(image.height);
    for (uint32_t y = 0; y < image.height; ++y)
        rows[y] = image.pixels.data() + size_t{image.width} * image.channels * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return image;
}

namespace {

// How the coefficients are split up: all in sequential coding, libjpeg's standard progression, or
// the finest script built below.
enum class Scans { Baseline, Progressive, OnePerCoefficientAndBit };

// Every JPEG the tests write: samples of the colour space, the scans given,
// quality 95, then extras' markers and the ICC profile after SOI.
void EncodeJpeg(const std::string &path, uint32_t width, uint32_t height,
                const std::vector<uint8_t> &samples, J_COLOR_SPACE colorSpace, int components,
                Scans scans, const JpegExtras &extras, const std::vector<uint8_t> &iccProfile) {
    FILE *file = Open(path, "wb");
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = ThrowingJpegErrors(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    // jpeg_set_defaults picks the file's colour space and component count from the input colour
    // space, so that must be set first. The defaults also fill in sampling and JFIF fields, which
    // is why the overrides come afterwards.
    info.in_color_space = colorSpace;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, extras.quality, TRUE);
    // Custom tables replace the ones the quality setting just made. A scale of 100 keeps the steps
    // as given and FALSE lets them exceed 255. Both tables are read once lumaTable is set, and
    // each must hold 64 steps.
    if (!extras.lumaTable.empty()) {
        jpeg_add_quant_table(&info, 0, extras.lumaTable.data(), 100, FALSE);
        jpeg_add_quant_table(&info, 1, extras.chromaTable.data(), 100, FALSE);
    }
    // Only the first component's factors change. In a colour file the other two stay at 1x1, so
    // luma 2x1 halves the chroma horizontally only.
    info.comp_info[0].h_samp_factor = extras.lumaH;
    info.comp_info[0].v_samp_factor = extras.lumaV;
    info.write_JFIF_header = extras.jfif ? TRUE : FALSE;
    info.density_unit = static_cast<UINT8>(extras.densityUnit);
    info.X_density = static_cast<UINT16>(extras.xDensity);
    info.Y_density = static_cast<UINT16>(extras.yDensity);
    // Declared outside the branch because info keeps a pointer into it while compressing; it must
    // outlive jpeg_finish_compress.
    std::vector<jpeg_scan_info> script;
    if (scans == Scans::OnePerCoefficientAndBit) {
        // the DC of all components, then each AC coefficient of each
        // component in three successive approximations
        script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
        // Each coefficient goes out without its two lowest bits, then gains one bit per scan: 13
        // arrives as 3, then 6, then 13. That makes 1 + 3 * 63 * 3 = 568 scans, and the script
        // holds only for three components.
        for (int component = 0; component < 3; ++component)
            for (int k = 1; k < 64; ++k) {
                script.push_back({1, {component, 0, 0, 0}, k, k, 0, 2});
                script.push_back({1, {component, 0, 0, 0}, k, k, 2, 1});
                script.push_back({1, {component, 0, 0, 0}, k, k, 1, 0});
            }
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    } else if (scans == Scans::Progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
    for (const JpegMarker &marker : extras.markers)
        jpeg_write_marker(&info, marker.code, marker.data.data(),
                          static_cast<unsigned>(marker.data.size()));
    if (!iccProfile.empty())
        jpeg_write_icc_profile(&info, iccProfile.data(), static_cast<unsigned>(iccProfile.size()));
    for (uint32_t y = 0; y < height; ++y) {
        // The leading size_t{1} makes the whole product size_t, so the offset into a large image
        // does not wrap at 32 bits. libjpeg's row type is not const, though it only reads the
        // samples.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t{1} * components * width * y);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

} // namespace

// manyScans selects the 568-scan script over libjpeg's own progression; the pixels are coded the
// same way otherwise.
void WriteProgressiveJpeg(const std::string &path, uint32_t width, uint32_t height,
                          const std::vector<uint8_t> &bgr, bool manyScans) {
    EncodeJpeg(path, width, height, bgr, JCS_EXT_BGR, 3,
               manyScans ? Scans::OnePerCoefficientAndBit : Scans::Progressive, JpegExtras{}, {});
}

void WriteJpeg(const std::string &path, uint32_t width, uint32_t height,
               const std::vector<uint8_t> &bgr, const std::vector<uint8_t> &iccProfile,
               const std::vector<uint8_t> &exif) {
    JpegExtras extras;
    if (!exif.empty()) {
        // In a JPEG the Exif data sits in APP1 behind these six bytes, so callers pass only the
        // TIFF part. ReadJpeg strips the prefix again, and both ends agree on the same bytes.
        std::vector<uint8_t> marker = {'E', 'x', 'i', 'f', 0, 0};
        marker.insert(marker.end(), exif.begin(), exif.end());
        extras.markers.push_back({JPEG_APP0 + 1, marker});
    }
    EncodeJpeg(path, width, height, bgr, JCS_EXT_BGR, 3, Scans::Baseline, extras, iccProfile);
}

// Four samples per pixel from a fixed seed, so files of one size are identical.
void WriteCmykJpeg(const std::string &path, uint32_t width, uint32_t height) {
    EncodeJpeg(path, width, height, VariedBytes(4u * width * height, 4), JCS_CMYK, 4,
               Scans::Baseline, JpegExtras{}, {});
}

// One component means greyscale; any other count is passed on as blue, green, red and so has to be
// 3.
void WriteJpegWith(const std::string &path, uint32_t width, uint32_t height,
                   const std::vector<uint8_t> &samples, int components, const JpegExtras &extras) {
    EncodeJpeg(path, width, height, samples, components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR,
               components, Scans::Baseline, extras, {});
}

Decoded ReadJpeg(const std::string &path) {
    FILE *file = Open(path, "rb");
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = ThrowingJpegErrors(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    // libjpeg discards application markers unless told to save them before the header is read.
    // APP1 carries Exif and APP2 the ICC profile; 0xFFFF keeps each one whole.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header sets a default output colour space, so the choice has to follow it and
    // precede jpeg_start_decompress.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);

    Decoded image;
    image.width = info.output_width;
    image.height = info.output_height;
    image.channels = 3;
    JOCTET *profile;
    unsigned length;
    if (jpeg_read_icc_profile(&info, &profile, &length)) {
        image.iccProfile.assign(profile, profile + length);
        // jpeg_read_icc_profile joins the profile's segments in a malloc'ed block that belongs to
        // the caller.
        std::free(profile);
    }
    // APP1 also holds other kinds of data, hence the signature test. A marker with nothing after
    // its six-byte prefix is passed over, and if several match, the last one wins.
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 &&
            std::memcmp(m->data, "Exif", 5) == 0)
            image.exif.assign(m->data + 6, m->data + m->data_length);
    image.pixels.resize(size_t{3} * image.width * image.height);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
    // row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.pixels.data() + size_t{3} * image.width * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return image;
}

namespace {

// An undefined table gives an empty vector, so it compares unequal to any real one. The 64 steps
// are in row order, not the file's zigzag order.
std::vector<unsigned> Steps(const JQUANT_TBL *table) {
    return table ? std::vector<unsigned>(table->quantval, table->quantval + DCTSIZE2)
                 : std::vector<unsigned>();
}

} // namespace

// Reads only as far as the first scan's header and decodes no pixels. Each component names its
// table by number, so the lookup goes through quant_tbl_no. Chroma is taken from the second
// component and stays empty when there are not three.
JpegCodingSeen JpegCodingOf(const std::string &path) {
    FILE *file = Open(path, "rb");
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = ThrowingJpegErrors(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    JpegCodingSeen seen;
    seen.luma = Steps(info.quant_tbl_ptrs[info.comp_info[0].quant_tbl_no]);
    if (info.num_components == 3)
        seen.chroma = Steps(info.quant_tbl_ptrs[info.comp_info[1].quant_tbl_no]);
    seen.lumaH = info.comp_info[0].h_samp_factor;
    seen.lumaV = info.comp_info[0].v_samp_factor;
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return seen;
}

// What JpegCodingOf should find in a colour file libjpeg wrote at this quality. The compressor
// never gets a destination or an image, as setting the quality alone fills tables 0 and 1. The
// sampling factors are passed straight through to the result.
JpegCodingSeen LibjpegCoding(int quality, int lumaH, int lumaV) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = ThrowingJpegErrors(&errors);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    JpegCodingSeen seen{Steps(info.quant_tbl_ptrs[0]), Steps(info.quant_tbl_ptrs[1]), lumaH, lumaV};
    jpeg_destroy_compress(&info);
    return seen;
}

std::vector<uint8_t> TestIccProfile() {
    // varied padding after the header: libpng turns down an iCCP chunk
    // whose compressed stream is only a few dozen bytes long
    std::vector<uint8_t> profile = VariedBytes(132 + 256, 7);
    // 132 bytes are the 128-byte ICC header and the 4-byte tag count. Clearing them leaves every
    // header field not set below at zero.
    std::fill(profile.begin(), profile.begin() + 132, 0);
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            profile[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    auto put4cc = [&](size_t at, const char *code) { std::memcpy(&profile[at], code, 4); };
    // The header states the profile's full length, padding included: 388 bytes, stored as 00 00 01
    // 84.
    put32(0, static_cast<uint32_t>(profile.size()));
    put32(8, 0x02100000);  // version 2.1
    put4cc(12, "mntr");    // display device
    put4cc(16, "RGB ");    // data colour space
    put4cc(20, "XYZ ");    // connection space
    put4cc(36, "acsp");    // signature
    // The three words are X, Y and Z in 16.16 fixed point: 0xF6D6 / 65536 is 0.9642, then 1.0 and
    // 0.8249.
    put32(68, 0x0000F6D6); // D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 0); // no tags
    return profile;
}

// The directory starts at offset 8, right after the header, and the whole block is 8 + 2 + 12 + 4
// = 26 bytes. The value is a 16-bit number, so it fills the first two bytes of its four-byte slot.
std::vector<uint8_t> TestExif() {
    // big-endian TIFF header and one IFD entry: Orientation = 1
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
            3,   0,   0, 0,  1, 0, 1, 0, 0, 0, 0,    0,    0};
}

namespace {

// count is in units of the type, not bytes: one rational has count 1 but eight bytes of value.
// AppendDirectory goes by the size of value when it places the field.
struct ExifField {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> value; // big-endian
};

// Appends the low size bytes of value, highest first: 0x0112 with size 2 gives 01 12. size can be
// at most 4.
void PutBig(std::vector<uint8_t> &bytes, uint32_t value, int size) {
    for (int i = size - 1; i >= 0; --i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The terminating zero belongs to the count, as TIFF requires, so "R98" counts 4 and still fits
// inside its entry.
ExifField Ascii(uint16_t tag, const std::string &text) {
    std::vector<uint8_t> value(text.begin(), text.end());
    value.push_back(0);
    return {tag, 2, static_cast<uint32_t>(value.size()), value};
}

// Type 5 is a pair of 32-bit numbers, eight bytes each, so these values go outside the entry.
ExifField Rationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>> &values) {
    std::vector<uint8_t> value;
    for (const auto &[numerator, denominator] : values) {
        PutBig(value, numerator, 4);
        PutBig(value, denominator, 4);
    }
    return {tag, 5, static_cast<uint32_t>(values.size()), value};
}

// A single 32-bit number of type 4. CameraExif also uses it for the thumbnail's length, which is
// stored the same way.
ExifField Pointer(uint16_t tag, size_t at) {
    std::vector<uint8_t> value;
    PutBig(value, static_cast<uint32_t>(at), 4);
    return {tag, 4, 1, value};
}

// fields, in tag order, as a directory appended to exif, values after it.
size_t AppendDirectory(std::vector<uint8_t> &exif, const std::vector<ExifField> &fields,
                       uint32_t next = 0) {
    const size_t at = exif.size();
    // Values too long for their entry start behind the directory: a 2-byte count, 12 bytes per
    // field and a 4-byte link. A directory of five fields at 26 puts them at 26 + 2 + 60 + 4 = 92.
    // The sum has to be taken before anything is appended, and it makes exif's first byte the
    // origin of all offsets.
    size_t data = at + 2 + fields.size() * 12 + 4;
    std::vector<uint8_t> values;
    PutBig(exif, static_cast<uint32_t>(fields.size()), 2);
    for (const ExifField &field : fields) {
        PutBig(exif, field.tag, 2);
        PutBig(exif, field.type, 2);
        PutBig(exif, field.count, 4);
        std::vector<uint8_t> inline_ = field.value;
        // Up to four bytes live in the entry itself; anything longer leaves its offset there
        // instead. The zero added after an odd length keeps the next value on an even offset, and
        // count does not include it.
        if (field.value.size() > 4) {
            inline_.clear();
            PutBig(inline_, static_cast<uint32_t>(data + values.size()), 4);
            values.insert(values.end(), field.value.begin(), field.value.end());
            if (values.size() % 2)
                values.push_back(0);
        }
        // Short values sit at the front of the slot with zeros behind, so "N" is stored as 4E 00
        // 00 00.
        inline_.resize(4, 0);
        exif.insert(exif.end(), inline_.begin(), inline_.end());
    }
    PutBig(exif, next, 4);
    exif.insert(exif.end(), values.begin(), values.end());
    return at;
}

} // namespace

// Directories are appended before the ones that point to them, since a pointer needs an offset
// already known: interoperability before Exif, and IFD0 last of all. An empty thumbnail leaves out
// the thumbnail directory.
std::vector<uint8_t> CameraExif(bool printIm, const std::vector<uint8_t> &thumbnail) {
    // the header, its IFD0 offset put in last, then the thumbnail
    constexpr size_t thumbnailAt = 8;
    std::vector<uint8_t> exif(thumbnailAt + thumbnail.size(), 0);
    exif[0] = exif[1] = 'M';
    exif[3] = 42;
    std::copy(thumbnail.begin(), thumbnail.end(), exif.begin() + thumbnailAt);
    // Directories must begin on an even offset. AppendDirectory adds an even number of bytes each
    // time, so one pad here is enough for all of them.
    if (exif.size() % 2)
        exif.push_back(0);
    const size_t interop = AppendDirectory(exif, {Ascii(0x0001, "R98")});
    const size_t exifIfd = AppendDirectory(exif, {Rationals(0x829A, {{1, 250}}),
                                                  {0x8827, 3, 1, {0x01, 0x90, 0, 0}},
                                                  Ascii(0x9003, "2026:12:30 10:11:12"),
                                                  Rationals(0x920A, {{500, 10}}),
                                                  Pointer(0xA005, interop)});
    const size_t gps = AppendDirectory(exif, {{0x0000, 1, 4, {2, 3, 0, 0}},
                                              Ascii(0x0001, "N"),
                                              Rationals(0x0002, {{51, 1}, {30, 1}, {1234, 100}})});
    // Becomes IFD0's link to the next directory, where 0 means there is none.
    const size_t ifd1 = thumbnail.empty()
                            ? 0
                            : AppendDirectory(exif, {{0x0103, 3, 1, {0, 6, 0, 0}},
                                                     Pointer(0x0201, thumbnailAt),
                                                     Pointer(0x0202, thumbnail.size())});
    std::vector<ExifField> ifd0 = {
        Ascii(0x010F, "Canon"),           Ascii(0x0110, "Canon EOS 5D"),
        {0x0112, 3, 1, {0, 1, 0, 0}},     Ascii(0x0132, "2026:12:30 10:11:12"),
        Ascii(0x013B, "A. Photographer"), Ascii(0x8298, "(c) A. Photographer"),
        Pointer(0x8769, exifIfd),         Pointer(0x8825, gps)};
    // This tag is higher than all those above, so adding it last keeps the entries in ascending
    // order.
    if (printIm)
        ifd0.push_back({0xC4A5, 7, 6, {'P', 'r', 'i', 'n', 't', 'I'}});
    const size_t first = AppendDirectory(exif, ifd0, static_cast<uint32_t>(ifd1));
    // Fills the header's offset at bytes 4 to 7, high byte first. Without a thumbnail IFD0 lands
    // at 194, giving 00 00 00 C2.
    for (int i = 0; i < 4; ++i)
        exif[4 + i] = static_cast<uint8_t>(first >> (8 * (3 - i)));
    return exif;
}

namespace {

// A mirror and a clockwise quarter turn, of which the eight orientations are made.
Decoded Mirrored(const Decoded &image) {
    // The copy brings the size and metadata along; every pixel is then overwritten.
    Decoded out = image;
    const size_t c = static_cast<size_t>(image.channels);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            std::copy_n(&image.pixels[c * (size_t{y} * image.width + x)], c,
                        &out.pixels[c * (size_t{y} * image.width + (image.width - 1 - x))]);
    return out;
}

// The sides are swapped first because the destination index needs the new width. In a 3 by 2
// image, (0, 0) goes to (1, 0) and (2, 1) to (0, 2).
Decoded TurnedClockwise(const Decoded &image) {
    Decoded out = image;
    std::swap(out.width, out.height);
    const size_t c = static_cast<size_t>(image.channels);
    // stored (x, y) is shown at (height - 1 - y, x)
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            std::copy_n(&image.pixels[c * (size_t{y} * image.width + x)], c,
                        &out.pixels[c * (size_t{x} * out.width + (image.height - 1 - y))]);
    return out;
}

} // namespace

// The pixels as a viewer honouring the Exif orientation would show them. The mirror is always
// applied before the turns, and swapping the two would exchange cases 5 and 7. For 5, mirroring
// sends (x, y) to (width - 1 - x, y) and three turns bring that to (y, x), a transposition.
// Orientation 1 and values outside 1 to 8 return the image as stored.
Decoded Shown(const Decoded &stored, uint16_t orientation) {
    auto turns = [](Decoded image, int quarters) {
        for (int i = 0; i < quarters; ++i)
            image = TurnedClockwise(image);
        return image;
    };
    switch (orientation) {
    case 2:
        return Mirrored(stored);
    case 3:
        return turns(stored, 2);
    case 4:
        return turns(Mirrored(stored), 2);
    case 5:
        return turns(Mirrored(stored), 3);
    case 6:
        return turns(stored, 1);
    case 7:
        return turns(Mirrored(stored), 1);
    case 8:
        return turns(stored, 3);
    default:
        return stored;
    }
}

// A linear congruential generator whose unsigned arithmetic wraps at 32 bits by design. The top
// byte is used because the low bits of such a generator repeat quickly. The + 1 gives seed 0 a
// nonzero start, and its first byte is 60. A shorter run is the beginning of a longer one with the
// same seed.
std::vector<uint8_t> VariedBytes(size_t count, unsigned seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// A path that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed before the
// function returns.
void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Lists chunks in file order in the form PngLayout takes, leaving out IHDR, IDAT and IEND. The
// walk starts behind the 8-byte signature; each chunk is 12 bytes of length, type and checksum
// plus its data, and the checksum is not compared.
std::vector<PngChunk> PngChunksOf(const std::vector<uint8_t> &png) {
    std::vector<PngChunk> chunks;
    bool afterImage = false;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 |
                                uint32_t{png[at + 2]} << 8 | png[at + 3];
        std::string type(png.begin() + static_cast<ptrdiff_t>(at) + 4,
                         png.begin() + static_cast<ptrdiff_t>(at) + 8);
        // Checked before the data is copied, since the length comes from the file and would
        // otherwise lead the iterators past the end.
        if (at + 12 + length > png.size())
            throw std::runtime_error("a chunk runs past the end");
        if (type == "IDAT")
            afterImage = true;
        else if (type != "IHDR" && type != "IEND")
            chunks.push_back(
                {type,
                 std::vector<uint8_t>(png.begin() + static_cast<ptrdiff_t>(at) + 8,
                                      png.begin() + static_cast<ptrdiff_t>(at + 8 + length)),
                 afterImage});
        at += 12 + length;
    }
    return chunks;
}

// Lists the segments between the start of image and the first scan, tables and frame header
// included. It also ends at a byte that is not 0xFF where a marker should begin.
std::vector<JpegMarker> JpegMarkersOf(const std::vector<uint8_t> &jpeg) {
    std::vector<JpegMarker> markers;
    for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;) {
        const int code = jpeg[at + 1];
        if (code == 0xDA) // start of scan: the image data follows
            break;
        // The length counts its own two bytes but not the marker's. A length of 16 means 14 bytes
        // of data and a step of 18 to the next marker, and less than 2 would put the data's end
        // before its start.
        const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size())
            throw std::runtime_error("a marker runs past the end");
        markers.push_back(
            {code, std::vector<uint8_t>(jpeg.begin() + static_cast<ptrdiff_t>(at) + 4,
                                        jpeg.begin() + static_cast<ptrdiff_t>(at + 2 + length))});
        at += 2 + length;
    }
    return markers;
}
