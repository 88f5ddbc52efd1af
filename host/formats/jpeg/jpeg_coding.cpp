#include "formats/jpeg/jpeg_coding.h"

#include <cstdlib>
#include <limits>

namespace {

constexpr int DefaultQuality = 90;

struct Sampling {
    int h, v; // the luma's factors, the chroma's being 1 by 1
    ChromaSubsampling mode;
};
constexpr Sampling Samplings[] = {{1, 1, ChromaSubsampling::Full},
                                  {2, 1, ChromaSubsampling::HalfAcross},
                                  {2, 2, ChromaSubsampling::HalfBoth},
                                  {1, 2, ChromaSubsampling::HalfDown}};

std::optional<ChromaSubsampling> SubsamplingOf(const jpeg_decompress_struct &info) {
    if (info.num_components != 3)
        return std::nullopt;
    for (int c = 1; c < 3; ++c)
        if (info.comp_info[c].h_samp_factor != 1 || info.comp_info[c].v_samp_factor != 1)
            return std::nullopt;
    for (const Sampling &sampling : Samplings)
        if (info.comp_info[0].h_samp_factor == sampling.h &&
            info.comp_info[0].v_samp_factor == sampling.v)
            return sampling.mode;
    return std::nullopt;
}

void SetSubsampling(jpeg_compress_struct *info, ChromaSubsampling mode) {
    for (const Sampling &sampling : Samplings)
        if (sampling.mode == mode) {
            info->comp_info[0].h_samp_factor = sampling.h;
            info->comp_info[0].v_samp_factor = sampling.v;
        }
}

// How far the tables in use are from kept's, added up over every step, and
// the largest step's.
struct Distance {
    long total;
    int largest;
};
Distance TablesDistance(const jpeg_compress_struct &info, const JpegCoding &kept) {
    Distance distance{0, 0};
    auto add = [&](const JQUANT_TBL *table, const std::array<uint16_t, 64> &steps) {
        for (size_t k = 0; k < steps.size(); ++k) {
            const int difference = std::abs(int{table->quantval[k]} - int{steps[k]});
            distance.total += difference;
            distance.largest = std::max(distance.largest, difference);
        }
    };
    add(info.quant_tbl_ptrs[0], kept.luma);
    if (kept.hasChroma)
        add(info.quant_tbl_ptrs[1], kept.chroma);
    return distance;
}

void AddTable(jpeg_compress_struct *info, int slot, const std::array<uint16_t, 64> &steps) {
    unsigned int basic[64];
    std::copy(steps.begin(), steps.end(), basic);
    // at a scale of 100 the steps are taken as they are; steps past 255
    // stay, in a 16-bit table, as the input had them
    jpeg_add_quant_table(info, slot, basic, 100, FALSE);
}

// The nearest of libjpeg's own tables, each quality's tried as libjpeg
// scales them; kept's own where even the nearest is off by more than the
// rounding of another encoder's scaling.
void KeepQuality(jpeg_compress_struct *info, const JpegCoding &kept) {
    int nearest = DefaultQuality;
    Distance best{std::numeric_limits<long>::max(), 0};
    for (int quality = 1; quality <= 100; ++quality) {
        jpeg_set_quality(info, quality, TRUE);
        const Distance distance = TablesDistance(*info, kept);
        if (distance.total < best.total) {
            best = distance;
            nearest = quality;
        }
    }
    jpeg_set_quality(info, nearest, TRUE);
    if (best.largest <= 1)
        return;
    AddTable(info, 0, kept.luma);
    if (kept.hasChroma)
        AddTable(info, 1, kept.chroma);
}

} // namespace

std::optional<JpegCoding> CodingOf(const jpeg_decompress_struct &info) {
    JpegCoding coding;
    auto copy = [&](int component, std::array<uint16_t, 64> *steps) {
        const JQUANT_TBL *table = info.quant_tbl_ptrs[info.comp_info[component].quant_tbl_no];
        if (!table)
            return false;
        std::copy(table->quantval, table->quantval + 64, steps->begin());
        return true;
    };
    if (!copy(0, &coding.luma))
        return std::nullopt; // tables that come only after the first scan
    coding.hasChroma = info.num_components == 3 && copy(1, &coding.chroma);
    coding.subsampling = SubsamplingOf(info);
    return coding;
}

void SetJpegCoding(jpeg_compress_struct *info, const std::optional<JpegCoding> &kept,
                   const EncodeSettings &settings) {
    if (settings.jpegQuality || !kept)
        jpeg_set_quality(info, settings.jpegQuality.value_or(DefaultQuality), TRUE);
    else
        KeepQuality(info, *kept);
    const std::optional<ChromaSubsampling> subsampling = settings.jpegSubsampling
                                                             ? settings.jpegSubsampling
                                                         : kept ? kept->subsampling
                                                                : std::nullopt;
    if (subsampling)
        SetSubsampling(info, *subsampling);
    info->optimize_coding = settings.jpegOptimize ? TRUE : FALSE;
    if (settings.jpegProgressive)
        jpeg_simple_progression(info);
}
