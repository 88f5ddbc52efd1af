#include "formats/jpeg/jpeg_split_decode.h"
#include "formats/jpeg/jpeg_band_file.h"
#include "formats/jpeg/jpeg_errors.h"
#include "formats/jpeg/jpeg_mcu_rows.h"
#include "threads/worker_pool.h"
#include "values/uncounted_memory.h"

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <mutex>

struct SplitJpegDecode::Plan {
    BaselineFile file;
    std::array<HuffmanTable, NUM_HUFF_TBLS> dc, ac;
    McuLayout layout;
    uint32_t width = 0, height = 0;
    uint32_t mcuHeight = 0; // in pixel rows
    uint32_t context = 0;   // MCU rows a band carries from each neighbour
    McuGrid grid;
    std::vector<McuStart> rows;
    std::vector<uint32_t> bandStarts; // in MCU rows, and the number of rows after the last
};

struct SplitJpegDecode::Band {
    size_t index;
    std::vector<uint8_t> pixels;
    size_t rows = 0;
    bool done = false;
    std::optional<Failure> failure;
};

struct SplitJpegDecode::Waiting {
    std::mutex mutex;
    std::condition_variable settled;
};

namespace {

using Plan = SplitJpegDecode::Plan;

bool Sampled(const jpeg_component_info &component, int h, int v) {
    return component.h_samp_factor == h && component.v_samp_factor == v;
}

// Grey, or luma at 1 or 2 by 1 or 2 over chroma at 1 by 1.
bool UsualSampling(const jpeg_decompress_struct &info) {
    if (info.num_components == 1)
        return Sampled(info.comp_info[0], 1, 1);
    const jpeg_component_info &luma = info.comp_info[0];
    return info.num_components == 3 && luma.h_samp_factor <= 2 && luma.v_samp_factor <= 2 &&
           Sampled(info.comp_info[1], 1, 1) && Sampled(info.comp_info[2], 1, 1);
}

bool Usual(const jpeg_decompress_struct &info) {
    return !info.progressive_mode && !info.arith_code && info.restart_interval == 0 &&
           info.data_precision == 8 && info.comps_in_scan == info.num_components &&
           UsualSampling(info) && info.blocks_in_MCU <= D_MAX_BLOCKS_IN_MCU;
}

// The layout and tables of the scan libjpeg has begun, into plan.
bool TakeScan(const jpeg_decompress_struct &info, Plan *plan) {
    for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
        const auto i = static_cast<size_t>(t);
        if (info.dc_huff_tbl_ptrs[t] && !MakeHuffmanTable(*info.dc_huff_tbl_ptrs[t], &plan->dc[i]))
            return false;
        if (info.ac_huff_tbl_ptrs[t] && !MakeHuffmanTable(*info.ac_huff_tbl_ptrs[t], &plan->ac[i]))
            return false;
    }
    plan->layout.blocks = info.blocks_in_MCU;
    for (int b = 0; b < info.blocks_in_MCU; ++b) {
        const auto block = static_cast<size_t>(b);
        const int c = info.MCU_membership[b];
        const jpeg_component_info &component = *info.cur_comp_info[c];
        plan->layout.component[block] = static_cast<uint8_t>(c);
        plan->layout.dc[block] = &plan->dc[static_cast<size_t>(component.dc_tbl_no)];
        plan->layout.ac[block] = &plan->ac[static_cast<size_t>(component.ac_tbl_no)];
    }
    plan->grid = {info.MCUs_per_row, info.MCU_rows_in_scan};
    plan->width = info.output_width;
    plan->height = info.output_height;
    plan->mcuHeight = static_cast<uint32_t>(DCTSIZE * info.max_v_samp_factor);
    // fancy upsampling reads the chroma rows above and below
    plan->context = info.max_v_samp_factor > 1 ? 1 : 0;
    return true;
}

// A decompressor whose errors jump back to the call that met them; each
// call's work in a function of its own, so that no local lives across the
// jump.
class Decompressor {
public:
    Decompressor() { info_.err = JpegErrorsInstall(&errors_, HostError::CorruptImage); }
    ~Decompressor() { jpeg_destroy_decompress(&info_); }
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;

    // Reads the header of jpeg, which must outlive this, and begins
    // decoding, as the serial decode does, which checks its tables; false
    // where libjpeg refuses it or it is CMYK, which the host refuses.
    bool Begin(const std::vector<uint8_t> &jpeg) {
        if (setjmp(errors_.jump))
            return false;
        jpeg_create_decompress(&info_);
        jpeg_mem_src(&info_, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&info_, TRUE);
        info_.out_color_space = JCS_EXT_BGR;
        if (info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK)
            return false;
        jpeg_start_decompress(&info_);
        return true;
    }
    // The next dropped rows into scratch, then rows rows into pixels.
    bool Read(size_t dropped, uint8_t *scratch, size_t rows, uint8_t *pixels, size_t rowBytes) {
        if (setjmp(errors_.jump))
            return false;
        for (size_t y = 0; y < dropped + rows; ++y) {
            JSAMPROW row = y < dropped ? scratch : pixels + (y - dropped) * rowBytes;
            if (jpeg_read_scanlines(&info_, &row, 1) != 1)
                JpegFail(reinterpret_cast<j_common_ptr>(&info_), HostError::CorruptImage,
                         "a band of the image ends early");
        }
        return true;
    }
    const jpeg_decompress_struct &Info() const { return info_; }
    Failure Failed() const { return Failure{errors_.kind, errors_.message}; }

private:
    JpegErrors errors_;
    jpeg_decompress_struct info_{};
};

// Takes the file's scan into plan if it is a usual one.
bool ReadScan(const std::vector<uint8_t> &file, Plan *plan) {
    Decompressor decompressor;
    return decompressor.Begin(file) && Usual(decompressor.Info()) &&
           TakeScan(decompressor.Info(), plan);
}

// Bands of about rows MCU rows each, each beginning where its first MCU,
// or the one of the row it carries from above, can take its predictions.
std::vector<uint32_t> BandStarts(const Plan &plan, uint32_t rows) {
    const auto mcuRows = static_cast<uint32_t>(plan.rows.size() - 1);
    rows = std::max(rows, plan.context + 1);
    std::vector<uint32_t> starts = {0};
    for (uint32_t ideal = rows; ideal < mcuRows; ideal += rows)
        for (uint32_t at = std::max(ideal, starts.back() + 1); at < std::min(ideal + rows, mcuRows);
             ++at)
            if (CanBeginAt(plan.file, plan.layout, plan.rows[at - plan.context])) {
                starts.push_back(at);
                break;
            }
    starts.push_back(mcuRows);
    return starts;
}

// The band's pixels as libjpeg decodes its file, the rows carried from its
// neighbours dropped.
std::optional<Failure> DecodeBand(const Plan &plan, size_t index, SplitJpegDecode::Band *band) {
    const uint32_t mcuRows = plan.bandStarts.back();
    const uint32_t first = plan.bandStarts[index], end = plan.bandStarts[index + 1];
    const uint32_t top = first > 0 ? first - plan.context : 0;
    const uint32_t bottom = std::min(end + plan.context, mcuRows);
    const uint32_t topRow = top * plan.mcuHeight;
    const uint32_t height = std::min(bottom * plan.mcuHeight, plan.height) - topRow;
    const size_t dropped = (first - top) * plan.mcuHeight;
    band->rows = std::min(end * plan.mcuHeight, plan.height) - first * plan.mcuHeight;
    const size_t rowBytes = size_t{plan.width} * 3;
    band->pixels.resize(band->rows * rowBytes);
    std::vector<uint8_t> droppedRow(rowBytes);
    const std::vector<uint8_t> bytes =
        BandFile(plan.file, plan.layout, static_cast<uint16_t>(height), plan.rows[top],
                 plan.rows[bottom].bit);

    Decompressor decompressor;
    if (!decompressor.Begin(bytes) ||
        !decompressor.Read(dropped, droppedRow.data(), band->rows, band->pixels.data(), rowBytes))
        return decompressor.Failed();
    return std::nullopt;
}

} // namespace

std::unique_ptr<SplitJpegDecode> SplitJpegDecode::Open(std::vector<uint8_t> file, WorkerPool &pool,
                                                       const JpegSplit &split,
                                                       std::vector<uint64_t> *syncBits) {
    auto plan = std::make_shared<Plan>();
    std::optional<BaselineFile> parts = TakeApart(file);
    if (!parts || !ReadScan(file, plan.get()))
        return nullptr;
    // what the walkers record, and the bands in flight, stay within what a
    // file may hold beside the budget
    const uint64_t mcus = uint64_t{plan->grid.perRow} * plan->grid.rows;
    if (mcus > UncountedStructureBytes / sizeof(McuStart))
        return nullptr;
    plan->file = std::move(*parts);
    std::vector<uint8_t>().swap(file);
    const UnstuffedData &data = plan->file.data;
    std::optional<std::vector<McuStart>> rows =
        FindMcuRowStarts(data, plan->layout, plan->grid, pool, split.walkers, syncBits);
    // the serial decode warns of data left over after the last MCU
    if (!rows || (rows->back().bit + 7) / 8 != data.bits / 8)
        return nullptr;
    plan->rows = std::move(*rows);
    plan->bandStarts = BandStarts(*plan, split.bandMcuRows);
    uint64_t largestBand = 0;
    for (size_t b = 0; b + 1 < plan->bandStarts.size(); ++b)
        largestBand =
            std::max<uint64_t>(largestBand, plan->bandStarts[b + 1] - plan->bandStarts[b]);
    const uint64_t bandBytes = largestBand * plan->mcuHeight * plan->width * 3;
    const size_t inFlight = static_cast<size_t>(
        std::clamp<uint64_t>(UncountedStructureBytes / std::max<uint64_t>(bandBytes, 1), 1,
                             std::max<size_t>(split.bandsInFlight, 1)));
    return std::unique_ptr<SplitJpegDecode>(new SplitJpegDecode(std::move(plan), pool, inFlight));
}

SplitJpegDecode::SplitJpegDecode(std::shared_ptr<const Plan> plan, WorkerPool &pool,
                                 size_t inFlight)
    : plan_(std::move(plan)), pool_(pool), inFlight_(inFlight),
      waiting_(std::make_shared<Waiting>()) {}

// The bands in flight hold on to the plan, not to this.
SplitJpegDecode::~SplitJpegDecode() {
    std::unique_lock<std::mutex> lock(waiting_->mutex);
    waiting_->settled.wait(lock, [this] {
        return std::all_of(bands_.begin(), bands_.end(),
                           [](const std::shared_ptr<Band> &band) { return band->done; });
    });
}

void SplitJpegDecode::Submit() {
    auto band = std::make_shared<Band>();
    band->index = nextBand_++;
    bands_.push_back(band);
    pool_.Submit([plan = plan_, band, waiting = waiting_] {
        std::optional<Failure> failure;
        try {
            failure = DecodeBand(*plan, band->index, band.get());
        } catch (const std::bad_alloc &) {
            failure = Failure{HostError::OutOfMemory, ""};
        }
        std::lock_guard<std::mutex> lock(waiting->mutex);
        band->failure = failure;
        band->done = true;
        waiting->settled.notify_all();
    });
}

std::optional<Failure> SplitJpegDecode::ReadRow(uint8_t *row) {
    if (bands_.empty() || rowInFront_ == bands_.front()->rows) {
        if (!bands_.empty())
            bands_.erase(bands_.begin());
        rowInFront_ = 0;
        while (bands_.size() < inFlight_ && nextBand_ + 1 < plan_->bandStarts.size())
            Submit();
        if (bands_.empty())
            return Failure{HostError::CorruptImage, "the image has no more rows"};
        std::unique_lock<std::mutex> lock(waiting_->mutex);
        waiting_->settled.wait(lock, [this] { return bands_.front()->done; });
    }
    const Band &front = *bands_.front();
    if (front.failure)
        return front.failure;
    const size_t rowBytes = size_t{plan_->width} * 3;
    std::copy_n(&front.pixels[rowInFront_++ * rowBytes], rowBytes, row);
    return std::nullopt;
}
