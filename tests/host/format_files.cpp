/*
 * Builds BMP, TIFF and WebP files from plain descriptions and turns such files back into plain
 * pixels. A BMP is put together in memory, its pixel data packed first and the headers then
 * written to fit it. TIFF pages go through a libtiff handle, tags before pixels, and WebP images
 * through libwebp, with libwebpmux wrapping them when metadata or animation frames are wanted. The
 * pixel readers return rows without padding, blue first. No state outlives a call, and what the
 * libraries refuse to open, encode or assemble is reported by a std::runtime_error.
 */
#include "format_files.h"

#include "image_files.h"

#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <stdexcept>

namespace {

// Appends the low size bytes of value, least significant first, and drops the rest: 0x1234 with
// size 2 gives 34 12. A negative number cast to uint32_t therefore comes out in two's complement.
void Put(std::vector<uint8_t> &bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Walks from the last byte to the first so that the byte at the lowest address ends in the lowest
// bits: 36 00 reads as 54. Reading past the end throws std::out_of_range, from at().
uint32_t Get(const std::vector<uint8_t> &bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes.at(at + static_cast<size_t>(i));
    return value;
}

} // namespace

std::vector<uint8_t> BmpFile(const BmpLayout &layout) {
    const bool core = layout.headerBytes == 12;
    // A 40-byte header has no room for the bit field masks, so three of them follow it as 12 more
    // bytes. The longer headers hold the masks within themselves.
    const bool fieldsAfter = layout.compression == 3 && layout.headerBytes == 40;
    const size_t paletteBytes = layout.palette.size() * (core ? 3 : 4);
    // Worked out before anything is written, so it must agree with what is appended below. With a
    // 40-byte header, 5-6-5 masks and no palette it is 14 + 40 + 12 = 66.
    const uint32_t pixelsAt =
        static_cast<uint32_t>(14 + layout.headerBytes + (fieldsAfter ? 12 : 0) + paletteBytes);
    // Rows are padded to a multiple of 4 bytes. Five 24-bit pixels are 120 bits, and (120 + 31) /
    // 32 * 4 = 16 bytes: 15 of colour and one of padding.
    const size_t stride =
        (static_cast<size_t>(layout.bitCount) * static_cast<size_t>(layout.width) + 31) / 32 * 4;

    std::vector<uint8_t> data;
    // Run-length data goes in untouched, so a caller can supply malformed runs. The pixels field
    // is not read for it.
    if (layout.compression == 1 || layout.compression == 2) {
        data = layout.rle;
    } else {
        for (int32_t fileRow = 0; fileRow < layout.height; ++fileRow) {
            // The layout's pixels start at the top row, while a BMP starts at the bottom one
            // unless marked top-down: of 3 rows, the first in the file is y = 2.
            const int32_t y = layout.topDown ? fileRow : layout.height - 1 - fileRow;
            std::vector<uint8_t> row(stride, 0);
            for (int32_t x = 0; x < layout.width; ++x) {
                const uint32_t value = layout.pixels.at(static_cast<size_t>(y * layout.width + x));
                // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 is
                // shifted by 4 and x = 1 by 0; at 1 bit, x = 0 is shifted by 7. A value wider than
                // bitCount would spill into the pixel to its left, since the bits are ORed in.
                if (layout.bitCount < 8) {
                    const int perByte = 8 / layout.bitCount;
                    row[static_cast<size_t>(x / perByte)] |=
                        static_cast<uint8_t>(value << (8 - layout.bitCount * (x % perByte + 1)));
                } else {
                    // Whole-byte pixels are stored low byte first, so the 24-bit value 0x336699
                    // becomes 99 66 33: blue, green, red.
                    for (int i = 0; i < layout.bitCount / 8; ++i)
                        row[static_cast<size_t>(x * layout.bitCount / 8 + i)] =
                            static_cast<uint8_t>(value >> (8 * i));
                }
            }
            data.insert(data.end(), row.begin(), row.end());
        }
    }
    std::vector<uint8_t> file = {'B', 'M'};
    // The size without any ICC profile; it is overwritten at the end when a profile is appended.
    Put(file, static_cast<uint32_t>(pixelsAt + data.size()), 4);
    Put(file, 0, 4);
    Put(file, pixelsAt, 4);
    Put(file, layout.headerBytes, 4);
    if (core) {
        Put(file, static_cast<uint32_t>(layout.width), 2);
        Put(file, static_cast<uint32_t>(layout.height), 2);
        Put(file, 1, 2);
        Put(file, static_cast<uint32_t>(layout.bitCount), 2);
    } else {
        Put(file, static_cast<uint32_t>(layout.width), 4);
        // A negative height is how the format marks top-down rows: -3 is written as FD FF FF FF.
        Put(file, static_cast<uint32_t>(layout.topDown ? -layout.height : layout.height), 4);
        Put(file, 1, 2);
        Put(file, static_cast<uint32_t>(layout.bitCount), 2);
        Put(file, layout.compression, 4);
        Put(file, static_cast<uint32_t>(data.size()), 4);
        Put(file, static_cast<uint32_t>(layout.xPerMetre), 4);
        Put(file, static_cast<uint32_t>(layout.yPerMetre), 4);
        Put(file, static_cast<uint32_t>(layout.palette.size()), 4);
        Put(file, 0, 4);
        if (layout.headerBytes > 40)
            for (uint32_t mask : layout.masks)
                Put(file, mask, 4);
        // Zeroes whatever the longer headers hold after the masks. For 124 bytes, 40 + 16 are
        // written by now and 68 are filled; for 40 bytes nothing changes. The profile fields set
        // further down need these bytes to exist.
        file.resize(14 + layout.headerBytes, 0);
        if (fieldsAfter)
            for (int i = 0; i < 3; ++i)
                Put(file, layout.masks[static_cast<size_t>(i)], 4);
    }
    for (const auto &colour : layout.palette) {
        file.insert(file.end(), colour.begin(), colour.end());
        // Entries take 4 bytes except after the core header, where they take 3, the same sizes
        // paletteBytes counts.
        if (!core)
            file.push_back(0);
    }
    file.insert(file.end(), data.begin(), data.end());
    if (!layout.iccProfile.empty()) {
        // The format counts the profile's offset from the start of the info header, not of the
        // file, hence the 14 taken off. It must be read before the profile is appended.
        const uint32_t profileAt = static_cast<uint32_t>(file.size() - 14);
        const uint8_t embedded[] = {'D', 'E', 'B', 'M'}; // PROFILE_EMBEDDED, little-endian
        // Offsets 56, 112 and 116 lie inside a 124-byte header only. With a shorter one these
        // writes would land on the palette or the pixels, so a profile needs headerBytes to be
        // 124.
        std::copy(embedded, embedded + 4, file.begin() + 14 + 56);
        for (int i = 0; i < 4; ++i) {
            file[14 + 112 + static_cast<size_t>(i)] = static_cast<uint8_t>(profileAt >> (8 * i));
            file[14 + 116 + static_cast<size_t>(i)] =
                static_cast<uint8_t>(layout.iccProfile.size() >> (8 * i));
        }
        file.insert(file.end(), layout.iccProfile.begin(), layout.iccProfile.end());
        const uint32_t size = static_cast<uint32_t>(file.size());
        for (int i = 0; i < 4; ++i)
            file[2 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    }
    return file;
}

// Takes the geometry from the fixed offsets of a header of 40 bytes or more, which is why 14 + 40
// = 54 bytes are the least accepted. Compression and masks are not looked at: the bytes of a pixel
// are copied in stored order. Pixel data that ends too soon throws std::out_of_range from at().
DecodedBmp ReadBmp(const std::vector<uint8_t> &file, bool withAlpha) {
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        throw std::runtime_error("not a BMP");
    DecodedBmp image;
    const uint32_t pixelsAt = Get(file, 10, 4);
    image.width = static_cast<int32_t>(Get(file, 18, 4));
    const int32_t height = static_cast<int32_t>(Get(file, 22, 4));
    const int bits = static_cast<int>(Get(file, 28, 2));
    image.topDown = height < 0;
    image.height = height < 0 ? -height : height;
    const size_t bytes = static_cast<size_t>(bits / 8);
    const size_t stride = (bytes * static_cast<size_t>(image.width) + 3) / 4 * 4;
    // The fourth byte of a pixel is its alpha only at 32 bits. At 24 bits, asking for alpha would
    // pick up the next pixel's blue or the padding.
    const size_t channels = withAlpha ? 4 : 3;
    for (int32_t y = 0; y < image.height; ++y) {
        const size_t fileRow = static_cast<size_t>(image.topDown ? y : image.height - 1 - y);
        for (int32_t x = 0; x < image.width; ++x)
            for (size_t c = 0; c < channels; ++c)
                image.pixels.push_back(
                    file.at(pixelsAt + fileRow * stride + static_cast<size_t>(x) * bytes + c));
    }
    return image;
}

namespace {

// Sets the tags first, because libtiff sizes its strips, tiles and scanlines from them, then
// writes the pixels. The directory itself is left for WriteTiffPages to write.
void WriteTiffPage(TIFF *tiff, const TiffLayout &layout) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.orientation)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.alpha) {
        const uint16_t extra[] = {static_cast<uint16_t>(layout.alpha)};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // The three tables lie one after another in one vector, and libtiff wants a pointer to each:
    // 768 values make 256 entries, at offsets 0, 256 and 512. libtiff reads 2 to the power of bits
    // entries from each.
    if (!layout.colormap.empty()) {
        const size_t entries = layout.colormap.size() / 3;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, layout.colormap.data(),
                     layout.colormap.data() + entries, layout.colormap.data() + 2 * entries);
    }
    if (!layout.iccProfile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(layout.iccProfile.size()),
                     layout.iccProfile.data());
    if (!layout.xmp.empty())
        TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<uint32_t>(layout.xmp.size()),
                     layout.xmp.data());
    // The horizontal resolution alone decides whether all three tags are written.
    if (layout.xResolution > 0) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, layout.xResolution);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, layout.yResolution);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, layout.resolutionUnit);
    }
    const size_t bytesPerSample = layout.bits == 16 ? 2 : 1;
    const size_t rowSamples = size_t{layout.width} * static_cast<size_t>(layout.samples);
    // Fills count pixels of row y, starting at x0, with the layout's samples, and with zeros
    // wherever the position is outside the image. Without that test a tile over the right edge
    // would take samples from the next row, and one over the bottom would make at() throw. Here i
    // counts samples, not pixels: with 3 samples, i = 4 belongs to x0 + 1.
    auto sampleBytes = [&](uint32_t x0, uint32_t y, uint32_t count, uint8_t *to) {
        for (size_t i = 0; i < count * static_cast<size_t>(layout.samples); ++i) {
            const uint32_t x = x0 + static_cast<uint32_t>(i / static_cast<size_t>(layout.samples));
            const uint16_t value =
                x < layout.width && y < layout.height
                    ? layout.samples_.at(y * rowSamples + x0 * static_cast<size_t>(layout.samples) +
                                         i)
                    : 0;
            if (bytesPerSample == 2)
                std::memcpy(to + 2 * i, &value, 2); // libtiff takes native order
            else
                to[i] = static_cast<uint8_t>(value);
        }
    };
    // libtiff accepts only multiples of 16 as tile sides when writing.
    if (layout.tileSize) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tileSize);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tileSize);
        std::vector<uint8_t> tile(size_t{layout.tileSize} * layout.tileSize *
                                  static_cast<size_t>(layout.samples) * bytesPerSample);
        // Steps by whole tiles, so the last ones may hang over the edge. An image of 37 x 7 with
        // tiles of 16 gets three, at tx = 0, 16 and 32; the last holds 5 real columns and 11 of
        // zeros.
        for (uint32_t ty = 0; ty < layout.height; ty += layout.tileSize)
            for (uint32_t tx = 0; tx < layout.width; tx += layout.tileSize) {
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t r = 0; r < layout.tileSize; ++r)
                    sampleBytes(tx, ty + r, layout.tileSize,
                                tile.data() + size_t{r} * layout.tileSize *
                                                  static_cast<size_t>(layout.samples) *
                                                  bytesPerSample);
                // The tile is named by the pixel coordinates of its corner, not by an index.
                TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0);
            }
    } else {
        // The last strip may be shorter: 7 rows at 3 to a strip make strips of 3, 3 and 1.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        std::vector<uint8_t> row(rowSamples * bytesPerSample);
        for (uint32_t y = 0; y < layout.height; ++y) {
            // The row is filled afresh each time, as libtiff may alter the buffer it is given
            // while encoding. Rows go in order from the top, which compressed strips need.
            sampleBytes(0, y, layout.width, row.data());
            TIFFWriteScanline(tiff, row.data(), y, 0);
        }
    }
}

} // namespace

TiffLayout VariedTiffPage(uint32_t width, uint32_t height, int samples, int photometric, int alpha,
                          unsigned seed) {
    TiffLayout page{width, height};
    page.samples = samples;
    page.photometric = photometric;
    page.alpha = alpha;
    // Each byte is widened to the 16-bit element type of samples_ and keeps its value of 0 to 255,
    // to suit the default depth of 8 bits.
    for (uint8_t sample : VariedBytes(size_t{width} * height * static_cast<size_t>(samples), seed))
        page.samples_.push_back(sample);
    return page;
}

void WriteTiff(const std::string &path, const TiffLayout &layout) {
    WriteTiffPages(path, {layout});
}

void WriteTiffPages(const std::string &path, const std::vector<TiffLayout> &pages) {
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        throw std::runtime_error("cannot write " + path);
    for (const TiffLayout &page : pages) {
        WriteTiffPage(tiff, page);
        // Finishes this page and starts an empty directory, so no tag carries over to the next
        // page.
        TIFFWriteDirectory(tiff);
    }
    // Only the first page's flag counts; on later pages it has no effect.
    if (!pages.empty() && pages.front().exifDirectory) {
        // the image's directory first, then EXIF's, then the pointer to it
        uint64_t exifAt = 0;
        TIFFCreateEXIFDirectory(tiff);
        TIFFSetField(tiff, EXIFTAG_DATETIMEORIGINAL, "2026:12:30 12:00:00");
        TIFFWriteCustomDirectory(tiff, &exifAt);
        // The EXIF directory's offset is known only once it has been written, so the first page
        // has to be loaded again, given the pointer and rewritten.
        TIFFSetDirectory(tiff, 0);
        TIFFSetField(tiff, TIFFTAG_EXIFIFD, exifAt);
        TIFFRewriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

std::vector<uint8_t> OldStyleJpegTiff(const std::vector<uint8_t> &jpeg, uint32_t width,
                                      uint32_t height) {
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const uint16_t Short = 3, Long = 4;
    // The layout is an 8-byte header, the entry count, the entries, the next-directory offset,
    // three 16-bit depths and then the JPEG. That puts bitsAt at 8 + 2 + 168 + 4 = 182 and jpegAt
    // at 188. Adding an entry means raising entries, from which both follow.
    const uint32_t entries = 14, bitsAt = 8 + 2 + entries * 12 + 4, jpegAt = bitsAt + 6;
    // TIFF wants the entries in ascending order of tag. A value of up to 4 bytes sits in the entry
    // itself, such as the two shorts packed into tag 530; the three depths of tag 258 take 6, so
    // that entry holds their offset.
    const Entry directory[entries] = {
        {256, Long, 1, width},        {257, Long, 1, height},
        {258, Short, 3, bitsAt},      {259, Short, 1, 6}, // old-style JPEG
        {262, Short, 1, 6},                               // YCbCr
        {273, Long, 1, jpegAt},       {277, Short, 1, 3},
        {278, Long, 1, height},       {279, Long, 1, static_cast<uint32_t>(jpeg.size())},
        {284, Short, 1, 1},           {512, Short, 1, 1}, // baseline
        {513, Long, 1, jpegAt},       {514, Long, 1, static_cast<uint32_t>(jpeg.size())},
        {530, Short, 2, 2 | 2 << 16}, // 4:2:0, as libjpeg writes
    };
    std::vector<uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
    Put(file, entries, 2);
    for (const Entry &entry : directory) {
        Put(file, entry.tag, 2);
        Put(file, entry.type, 2);
        Put(file, entry.count, 4);
        Put(file, entry.value, 4);
    }
    // No further directory follows. The three depths come straight after, at bitsAt.
    Put(file, 0, 4);
    for (int i = 0; i < 3; ++i)
        Put(file, 8, 2);
    file.insert(file.end(), jpeg.begin(), jpeg.end());
    return file;
}

std::vector<uint8_t> ReadTiffPixels(const std::string &path, int *channels, int page) {
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        throw std::runtime_error("cannot read " + path);
    if (!TIFFSetDirectory(tiff, static_cast<tdir_t>(page))) {
        TIFFClose(tiff);
        throw std::runtime_error(path + " has no page " + std::to_string(page));
    }
    uint32_t width = 0, height = 0;
    uint16_t samples = 0, bits = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // The defaulted getters supply TIFF's value of 1 for a missing tag, so a file without these
    // tags fails the check below instead of leaving zeros.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    if (bits != 8 || (samples != 3 && samples != 4))
        throw std::runtime_error(path + " is not 8-bit RGB(A)");
    *channels = samples;
    std::vector<uint8_t> row(TIFFScanlineSize(tiff)), pixels;
    for (uint32_t y = 0; y < height; ++y) {
        // Scanline reading works on strips only, so a tiled file ends in this exception.
        if (TIFFReadScanline(tiff, row.data(), y, 0) != 1)
            throw std::runtime_error("cannot read a row of " + path);
        for (size_t x = 0; x < width; ++x) {
            const uint8_t *p = row.data() + x * samples;
            // TIFF stores red first; the order is turned round here. Alpha is passed on as stored,
            // and associated alpha is not undone.
            pixels.insert(pixels.end(), {p[2], p[1], p[0]});
            if (samples == 4)
                pixels.push_back(p[3]);
        }
    }
    TIFFClose(tiff);
    return pixels;
}

void WriteWebp(const std::string &path, uint32_t width, uint32_t height,
               const std::vector<uint8_t> &bgra, bool lossless, const std::vector<uint8_t> &exif,
               const std::vector<uint8_t> &iccProfile) {
    uint8_t *out = nullptr;
    const int stride = static_cast<int>(width) * 4;
    // The lossy branch uses quality 80. Even the lossless call may change the colour of fully
    // transparent pixels, as libwebp's simple interface does not preserve it; compare against a
    // decoded file where that matters.
    const size_t size = lossless ? WebPEncodeLosslessBGRA(bgra.data(), static_cast<int>(width),
                                                          static_cast<int>(height), stride, &out)
                                 : WebPEncodeBGRA(bgra.data(), static_cast<int>(width),
                                                  static_cast<int>(height), stride, 80, &out);
    if (!size)
        throw std::runtime_error("libwebp cannot encode");
    std::vector<uint8_t> file(out, out + size);
    WebPFree(out);
    if (!exif.empty() || !iccProfile.empty()) {
        WebPData image = {file.data(), file.size()}, assembled = {nullptr, 0};
        // The 0 means the mux refers to file's bytes without copying them, so file must stay
        // unchanged until the assembly is done.
        WebPMux *mux = WebPMuxCreate(&image, 0);
        for (const auto &[fourcc, bytes] : {std::make_pair("EXIF", &exif), {"ICCP", &iccProfile}}) {
            WebPData chunk = {bytes->data(), bytes->size()};
            // An empty chunk is skipped, so either kind of metadata can be given alone. The null
            // test here also guards the assembly below, since the loop always runs.
            if (!mux || (!bytes->empty() && WebPMuxSetChunk(mux, fourcc, &chunk, 1) != WEBP_MUX_OK))
                throw std::runtime_error("libwebpmux cannot add a chunk");
        }
        if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK)
            throw std::runtime_error("libwebpmux cannot assemble the file");
        // The assembled bytes are in a buffer of their own, so file can be replaced now.
        file.assign(assembled.bytes, assembled.bytes + assembled.size);
        WebPDataClear(&assembled);
        WebPMuxDelete(mux);
    }
    WriteFile(path, file);
}

std::vector<uint8_t> WebpExif(const std::string &path) {
    const std::vector<uint8_t> file = ReadFile(path);
    WebPData whole = {file.data(), file.size()}, chunk = {nullptr, 0};
    WebPMux *mux = WebPMuxCreate(&whole, 0);
    std::vector<uint8_t> exif;
    // The chunk points at memory that belongs to file or the mux, so it is copied out before the
    // mux is deleted. A file libwebpmux cannot parse gives an empty result too, just like one
    // without EXIF.
    if (mux && WebPMuxGetChunk(mux, "EXIF", &chunk) == WEBP_MUX_OK)
        exif.assign(chunk.bytes, chunk.bytes + chunk.size);
    WebPMuxDelete(mux);
    return exif;
}

void WriteAnimatedWebp(const std::string &path, uint32_t width, uint32_t height,
                       const std::vector<WebpFrame> &frames) {
    WebPMux *mux = WebPMuxNew();
    WebPMuxSetCanvasSize(mux, static_cast<int>(width), static_cast<int>(height));
    // A background colour of 0 and a loop count of 0, which means repeating without end.
    const WebPMuxAnimParams looping = {0, 0};
    WebPMuxSetAnimationParams(mux, &looping);
    for (const WebpFrame &frame : frames) {
        uint8_t *encoded = nullptr;
        const size_t size = WebPEncodeLosslessBGRA(frame.bgra.data(), static_cast<int>(frame.width),
                                                   static_cast<int>(frame.height),
                                                   static_cast<int>(frame.width) * 4, &encoded);
        WebPMuxFrameInfo info = {};
        info.bitstream = {encoded, size};
        info.x_offset = static_cast<int>(frame.x);
        info.y_offset = static_cast<int>(frame.y);
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        // Each frame replaces its own rectangle, alpha included, and leaves the rest of the canvas
        // as the frame before it had it.
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_NO_BLEND;
        // A failed encode has size 0 and is never pushed. The 1 makes the mux copy the bitstream,
        // so the encoder's buffer can be freed at once, before the check that may throw.
        const bool pushed = size && WebPMuxPushFrame(mux, &info, 1) == WEBP_MUX_OK;
        WebPFree(encoded);
        if (!pushed)
            throw std::runtime_error("libwebpmux cannot add a frame");
    }
    WebPData assembled = {nullptr, 0};
    if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK)
        throw std::runtime_error("libwebpmux cannot assemble " + path);
    WriteFile(path, std::vector<uint8_t>(assembled.bytes, assembled.bytes + assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
}

std::vector<uint8_t> ReadWebpPixels(const std::string &path, int *width, int *height) {
    std::vector<uint8_t> file = ReadFile(path);
    // libwebp fills in width and height, which give the buffer's size below. It yields 4 bytes a
    // pixel even for an image without alpha, which then reads as 255.
    uint8_t *decoded = WebPDecodeBGRA(file.data(), file.size(), width, height);
    if (!decoded)
        throw std::runtime_error("libwebp cannot decode " + path);
    std::vector<uint8_t> pixels(decoded, decoded + static_cast<size_t>(*width) *
                                                       static_cast<size_t>(*height) * 4);
    WebPFree(decoded);
    return pixels;
}
