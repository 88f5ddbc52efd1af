/*
 * Turns raw, already unfiltered PNG rows into 8-bit output: palette indices stay indices, grey and
 * colour become blue, green, red, with alpha where the image has it or names a transparent colour.
 * FastPngRowKind decides once for an image whether these transforms can handle it and gathers what
 * they need. TransformPngRow then works row by row from that kind alone, keeping no state between
 * rows.
 */
#include "formats/png/png_row_kind.h"

namespace {

// libpng's png_set_scale_16: round(V * 255 / 65535).
uint8_t Scale16(const uint8_t *sample) {
    const uint32_t value = static_cast<uint32_t>(sample[0] << 8 | sample[1]);
    // Rounds without a division: 32767 gives 8388480 >> 16 = 127, and 32768 gives 8388735 >> 16 =
    // 128. The largest sum fits in 32 bits.
    return static_cast<uint8_t>((value * 255 + 32895) >> 16);
}

uint16_t SampleAt(const uint8_t *raw, size_t index, int bitDepth) {
    if (bitDepth == 16)
        return static_cast<uint16_t>(raw[2 * index] << 8 | raw[2 * index + 1]);
    if (bitDepth == 8)
        return raw[index];
    const size_t bit = index * static_cast<size_t>(bitDepth);
    // Packed samples start at a byte's high bits. At depth 2, index 5 begins at bit 10: byte 1,
    // shift 8 - 2 - 2 = 4.
    const int shift = 8 - bitDepth - static_cast<int>(bit % 8);
    return static_cast<uint16_t>((raw[bit / 8] >> shift) & ((1 << bitDepth) - 1));
}

uint8_t To8Bits(const uint8_t *raw, size_t index, int bitDepth) {
    if (bitDepth == 16)
        return Scale16(raw + 2 * index);
    const int maximum = (1 << bitDepth) - 1;
    // The maximum, 1, 3, 15 or 255, divides 255 evenly, so nothing is rounded: 5 at depth 4
    // becomes 85.
    return static_cast<uint8_t>(SampleAt(raw, index, bitDepth) * 255 / maximum);
}

void TransformGrey(const PngRowKind &kind, const uint8_t *raw, uint8_t *out) {
    const bool alpha = kind.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    const size_t samples = alpha ? 2 : 1;
    for (uint32_t x = 0; x < kind.width; ++x) {
        const size_t at = x * samples;
        const uint8_t grey = To8Bits(raw, at, kind.bitDepth);
        *out++ = grey;
        *out++ = grey;
        *out++ = grey;
        // The key is compared with the raw sample, not the scaled one: 32768 and 32769 both scale
        // to 128, yet only one of them may be the key.
        if (alpha)
            *out++ = To8Bits(raw, at + 1, kind.bitDepth);
        else if (kind.keyed)
            *out++ = SampleAt(raw, at, kind.bitDepth) == kind.key[0] ? 0 : 255;
    }
}

void TransformColour(const PngRowKind &kind, const uint8_t *raw, uint8_t *out) {
    const bool alpha = kind.colorType == PNG_COLOR_TYPE_RGB_ALPHA;
    const size_t samples = alpha ? 4 : 3;
    // A keyed image cannot go this way, since its alpha has to be worked out pixel by pixel.
    if (kind.bitDepth == 8 && !kind.keyed) {
        // the photographs' kind, kept to a plain byte shuffle
        for (const uint8_t *end = raw + kind.width * samples; raw < end; raw += samples) {
            *out++ = raw[2];
            *out++ = raw[1];
            *out++ = raw[0];
            if (alpha)
                *out++ = raw[3];
        }
        return;
    }
    for (uint32_t x = 0; x < kind.width; ++x) {
        const size_t at = x * samples;
        *out++ = To8Bits(raw, at + 2, kind.bitDepth);
        *out++ = To8Bits(raw, at + 1, kind.bitDepth);
        *out++ = To8Bits(raw, at, kind.bitDepth);
        // All three samples must equal the key for a pixel to be transparent; one that matches in
        // red alone stays opaque.
        if (alpha)
            *out++ = To8Bits(raw, at + 3, kind.bitDepth);
        else if (kind.keyed)
            *out++ = SampleAt(raw, at, kind.bitDepth) == kind.key[0] &&
                             SampleAt(raw, at + 1, kind.bitDepth) == kind.key[1] &&
                             SampleAt(raw, at + 2, kind.bitDepth) == kind.key[2]
                         ? 0
                         : 255;
    }
}

} // namespace

// Grey and palette images fall to the default, one sample a pixel.
size_t PngRowKind::Samples() const {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

std::optional<PngRowKind> FastPngRowKind(png_const_structrp png, png_inforp info) {
    // The transforms take every row to be width pixels long, which the rows of an interlaced
    // image's passes need not be.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return std::nullopt;
    PngRowKind kind;
    kind.colorType = png_get_color_type(png, info);
    kind.bitDepth = png_get_bit_depth(png, info);
    kind.width = png_get_image_width(png, info);
    const bool noAlpha =
        kind.colorType == PNG_COLOR_TYPE_GRAY || kind.colorType == PNG_COLOR_TYPE_RGB;
    png_color_16p colour = nullptr;
    // Only grey and RGB have a key colour. A palette's tRNS holds alphas for its entries and does
    // not touch the indices written here.
    if (noAlpha && png_get_tRNS(png, info, nullptr, nullptr, &colour) && colour) {
        const png_uint_16 maximum = static_cast<png_uint_16>((1u << kind.bitDepth) - 1);
        const png_uint_16 grey[3] = {colour->gray, 0, 0};
        const png_uint_16 rgb[3] = {colour->red, colour->green, colour->blue};
        const png_uint_16 *key = kind.colorType == PNG_COLOR_TYPE_GRAY ? grey : rgb;
        // A key on packed samples, or one larger than the depth can hold, such as 256 at depth 8,
        // is declined rather than matched here.
        if (kind.bitDepth < 8 || key[0] > maximum || key[1] > maximum || key[2] > maximum)
            return std::nullopt;
        kind.keyed = true;
        for (int i = 0; i < 3; ++i)
            kind.key[i] = key[i];
    }
    return kind;
}

// out must have room for one byte a pixel for a palette, otherwise three, or four with alpha or a
// key.
void TransformPngRow(const PngRowKind &kind, const uint8_t *raw, uint8_t *out) {
    if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t x = 0; x < kind.width; ++x)
            out[x] = static_cast<uint8_t>(SampleAt(raw, x, kind.bitDepth));
    } else if (kind.colorType == PNG_COLOR_TYPE_GRAY ||
               kind.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        TransformGrey(kind, raw, out);
    } else {
        TransformColour(kind, raw, out);
    }
}
