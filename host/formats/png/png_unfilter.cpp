/*
 * Restores a PNG row by adding to each filtered byte a prediction from bytes already restored: a
 * to the left, b above, c above left. UnfilterRow checks the filter and picks a path: 16-byte
 * blocks for Up, a pixel at a time for 3-, 4-, 6- and 8-byte pixels, otherwise byte by byte. The
 * paths must agree on every byte of the row. Rows must come in order, since previous is the
 * restored row above, all zeros for the first.
 */
#include "formats/png/png_unfilter.h"

#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// PNG's filter type bytes, 0 to 4: the order is fixed by the format, and UnfilterRow's range check
// needs Paeth last.
enum Filter : uint8_t { None, Sub, Up, Average, Paeth };

// Picks the neighbour nearest to a + b - c, whose distance from a reduces to |b - c|. With a = 10,
// b = 20, c = 12 the distances are 8, 2 and 6, so b is taken.
uint8_t PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    // ties go to a, then b, as the PNG format orders them
    if (pa <= pb && pa <= pc)
        return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

void UnfilterBytes(uint8_t filter, const uint8_t *filtered, const uint8_t *previous, uint8_t *row,
                   size_t from, size_t size, size_t bpp) {
    for (size_t i = from; i < size; ++i) {
        // The first pixel has nothing to its left, so a and c count as zero there.
        const int a = i >= bpp ? row[i - bpp] : 0, b = previous[i];
        const int c = i >= bpp ? previous[i - bpp] : 0;
        int predicted = 0;
        if (filter == Sub)
            predicted = a;
        else if (filter == Up)
            predicted = b;
        else if (filter == Average)
            predicted = (a + b) >> 1;
        else if (filter == Paeth)
            predicted = PaethPredictor(a, b, c);
        // The sum wraps modulo 256, as PNG filters do: 200 + 100 gives 44.
        row[i] = static_cast<uint8_t>(filtered[i] + predicted);
    }
}

#ifdef __SSE2__
// Sub, Average and Paeth depend on the pixel to the left, so a pixel's
// bytes go side by side in 16-bit lanes: the 3-, 4-, 6- and 8-byte pixels
// of colour images, the common case, a pixel an iteration. A 3- or 6-byte
// pixel is moved as 4 or 8 bytes, into the buffers' spare bytes at the end.
template <size_t Bpp> __m128i LoadPixel(const uint8_t *bytes) {
    __m128i pixel;
    if constexpr (Bpp <= 4) {
        int32_t lanes;
        std::memcpy(&lanes, bytes, sizeof lanes);
        pixel = _mm_cvtsi32_si128(lanes);
    } else {
        pixel = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes));
    }
    return _mm_unpacklo_epi8(pixel, _mm_setzero_si128());
}

template <size_t Bpp> void StorePixel(uint8_t *bytes, __m128i pixel) {
    // Packing saturates instead of wrapping, so the lanes must already be within 0 to 255. For 3-
    // and 6-byte pixels the surplus bytes stored land on the next pixel, which the next iteration
    // overwrites; row must therefore not share memory with filtered.
    const __m128i packed = _mm_packus_epi16(pixel, pixel);
    if constexpr (Bpp <= 4) {
        const int32_t lanes = _mm_cvtsi128_si32(packed);
        std::memcpy(bytes, &lanes, sizeof lanes);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(bytes), packed);
    }
}

__m128i Absolute(__m128i value) {
    return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value));
}

__m128i Select(__m128i mask, __m128i ifSet, __m128i otherwise) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}

template <uint8_t F> __m128i Predict(__m128i a, __m128i b, __m128i c) {
    if constexpr (F == Sub) {
        return a;
    } else if constexpr (F == Average) {
        // The 16-bit lanes keep the sum's carry, and the shift rounds down: 3 and 4 give 3.
        return _mm_srli_epi16(_mm_add_epi16(a, b), 1);
    } else {
        const __m128i towardB = _mm_sub_epi16(b, c), towardA = _mm_sub_epi16(a, c);
        const __m128i pa = Absolute(towardB), pb = Absolute(towardA);
        const __m128i pc = Absolute(_mm_add_epi16(towardB, towardA));
        // Strict comparisons leave ties with a, then b, matching PaethPredictor.
        const __m128i nearest = Select(_mm_cmplt_epi16(pb, pa), b, a);
        return Select(_mm_cmplt_epi16(pc, _mm_min_epi16(pa, pb)), c, nearest);
    }
}

template <uint8_t F, size_t Bpp>
void UnfilterPixels(const uint8_t *filtered, const uint8_t *previous, uint8_t *row, size_t size) {
    const __m128i mask = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (size_t i = 0; i < size; i += Bpp) {
        const __m128i b = LoadPixel<Bpp>(previous + i);
        // The a on the right is still the pixel before; the mask does the wrapping modulo 256.
        a = _mm_and_si128(_mm_add_epi16(LoadPixel<Bpp>(filtered + i), Predict<F>(a, b, c)), mask);
        c = b;
        StorePixel<Bpp>(row + i, a);
    }
}

template <size_t Bpp>
void UnfilterPixelsUnder(uint8_t filter, const uint8_t *filtered, const uint8_t *previous,
                         uint8_t *row, size_t size) {
    if (filter == Sub)
        UnfilterPixels<Sub, Bpp>(filtered, previous, row, size);
    else if (filter == Average)
        UnfilterPixels<Average, Bpp>(filtered, previous, row, size);
    else
        UnfilterPixels<Paeth, Bpp>(filtered, previous, row, size);
}

bool UnfilterColourPixels(uint8_t filter, const uint8_t *filtered, const uint8_t *previous,
                          uint8_t *row, size_t size, size_t bpp) {
    switch (bpp) {
    case 3:
        UnfilterPixelsUnder<3>(filter, filtered, previous, row, size);
        return true;
    case 4:
        UnfilterPixelsUnder<4>(filter, filtered, previous, row, size);
        return true;
    case 6:
        UnfilterPixelsUnder<6>(filter, filtered, previous, row, size);
        return true;
    case 8:
        UnfilterPixelsUnder<8>(filter, filtered, previous, row, size);
        return true;
    default:
        // Nothing has been written, so the caller can still take the byte loop.
        return false;
    }
}

void UnfilterUp(const uint8_t *filtered, const uint8_t *previous, uint8_t *row, size_t size) {
    size_t i = 0;
    for (; i + 16 <= size; i += 16)
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(row + i),
            _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(filtered + i)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(previous + i))));
    // The last size % 16 bytes; Up ignores a and c, so a bpp of 1 serves for any pixel.
    UnfilterBytes(Up, filtered, previous, row, i, size, 1);
}
#endif

} // namespace

bool UnfilterRow(uint8_t filter, const uint8_t *filtered, const uint8_t *previous, uint8_t *row,
                 size_t size, size_t bpp) {
    if (filter > Paeth)
        return false;
#ifdef __SSE2__
    if (filter == Up) {
        UnfilterUp(filtered, previous, row, size);
        return true;
    }
    if (filter != None && UnfilterColourPixels(filter, filtered, previous, row, size, bpp))
        return true;
#endif
    if (filter == None)
        std::memcpy(row, filtered, size);
    else
        UnfilterBytes(filter, filtered, previous, row, 0, size, bpp);
    return true;
}
