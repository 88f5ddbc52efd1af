#include "run/module/checked_row_routines.h"

#include "run/module/row_colour.h"

#include <algorithm>
#include <new>

namespace {

// Rows stored are told a block of about this many pixels at a time, so
// that an image one pixel wide does not pay for its progress by the row.
constexpr int32_t PixelsToTell = 1 << 16;

} // namespace

CheckedRowRoutines::CheckedRowRoutines(const std::string &moduleName, ImageSource &source,
                                       ImageSink &sink, const FileEvents &events)
    : moduleName_(moduleName), source_(source), sink_(sink), events_(events),
      rowsToTell_(std::max<int32_t>(1, PixelsToTell / std::max<int32_t>(source.Width(), 1))) {
    const size_t slotBytes = WithAlpha() ? static_cast<size_t>(source.Width()) * 4 : 0;
    if (!RowContractInit(&contract_, source.Width(), source.Height(), slotBytes, "image")) {
        RowContractFree(&contract_);
        throw std::bad_alloc();
    }
}

CheckedRowRoutines::~CheckedRowRoutines() { RowContractFree(&contract_); }

std::optional<Failure> CheckedRowRoutines::Outcome() const {
    if (failure_)
        return failure_;
    if (contract_.failure[0])
        return Failure{HostError::PluginFailed, "plug-in " + moduleName_ + " " + contract_.failure};
    return std::nullopt;
}

// A plug-in other than ours might ask for rows past the image, out of order
// or of the wrong width; the host checks rather than trusts, before any row
// is read or written.
bool CheckedRowRoutines::Fetch(int32_t row, int32_t first, int32_t last, uint8_t *buffer) {
    if (failure_ || !RowContractFetch(&contract_, row, first, last))
        return false;
    if (!WithAlpha()) {
        failure_ = source_.ReadRow(buffer);
        return !failure_;
    }
    uint8_t *slot = RowContractSlot(&contract_, row);
    failure_ = source_.ReadRow(slot);
    CopyColour(slot, 4, buffer, 3, source_.Width());
    return !failure_;
}

bool CheckedRowRoutines::FetchAhead(int32_t row, int32_t first, int32_t last,
                                    FetchBlockReader &ahead) {
    if (failure_ || !RowContractFetch(&contract_, row, first, last))
        return false;
    failure_ = ahead.Take(WithAlpha() ? RowContractSlot(&contract_, row) : nullptr);
    return !failure_;
}

bool CheckedRowRoutines::Store(int32_t row, int32_t first, int32_t last, const uint8_t *buffer) {
    if (failure_ || !RowContractStore(&contract_, row, first, last))
        return false;
    if (!WithAlpha()) {
        failure_ = sink_.WriteRow(buffer);
    } else {
        uint8_t *slot = RowContractSlot(&contract_, row);
        CopyColour(buffer, 3, slot, 4, source_.Width());
        failure_ = sink_.WriteRow(slot);
    }
    if (events_.rowsDone && (row + 1 - told_ >= rowsToTell_ || row + 1 == source_.Height())) {
        events_.rowsDone(row + 1 - told_);
        told_ = row + 1;
    }
    return !failure_;
}

std::optional<Failure> CheckedRowRoutines::Finish(int32_t result) {
    if (!failure_)
        RowContractFinish(&contract_, result);
    return Outcome();
}
