#include "run/module_rows.h"

#include <cstring>

namespace {

// The colour of width pixels from one layout to the other: 3 bytes a pixel
// in the plug-in's row, 4 in a row with alpha, whose alpha stays untouched.
void CopyColour(const uint8_t *from, size_t fromStep, uint8_t *to, size_t toStep, int32_t width) {
    for (int32_t x = 0; x < width; ++x, from += fromStep, to += toStep)
        std::memcpy(to, from, 3);
}

} // namespace

ModuleRows::ModuleRows(const std::string &moduleName, ImageSource &source, ImageSink &sink,
                       const FileEvents &events)
    : moduleName_(moduleName), source_(source), sink_(sink), events_(events) {
    withAlpha_.resize(source.Channels() == 4 ? static_cast<size_t>(source.Width()) * 4 : 0);
}

void ModuleRows::Fail(const std::string &what) {
    if (!failure_)
        failure_ = Failure{HostError::PluginFailed, "plug-in " + moduleName_ + " " + what};
}

// A plug-in other than ours might ask for rows past the image, out of order
// or of the wrong width; the host checks rather than trusts, before any row
// is read or written.
bool ModuleRows::Expected(const char *verb, int32_t row, int32_t next, int32_t first,
                          int32_t last) {
    if (failure_)
        return false;
    const int32_t width = Width(), height = Height();
    if (row < 0 || row >= height)
        Fail(std::string(verb) + " row " + std::to_string(row) + " of an image of " +
             std::to_string(height) + " rows");
    else if (row != next)
        Fail(std::string(verb) + " row " + std::to_string(row) + " out of order, before row " +
             std::to_string(next));
    else if (first != 0 || last != width - 1)
        Fail(std::string(verb) + " columns " + std::to_string(first) + " to " +
             std::to_string(last) + " of a row of " + std::to_string(width) + " pixels");
    else
        return true;
    return false;
}

bool ModuleRows::Fetch(int32_t row, int32_t first, int32_t last, uint8_t *buffer) {
    if (!Expected("fetched", row, nextFetch_, first, last))
        return false;
    ++nextFetch_;
    if (source_.Channels() == 3) {
        failure_ = source_.ReadRow(buffer);
        return !failure_;
    }
    failure_ = source_.ReadRow(withAlpha_.data());
    CopyColour(withAlpha_.data(), 4, buffer, 3, Width());
    return !failure_;
}

bool ModuleRows::Store(int32_t row, int32_t first, int32_t last, const uint8_t *buffer) {
    if (!Expected("stored", row, nextStore_, first, last))
        return false;
    // what the buffer holds then is a stale row or nothing at all, and the
    // output would look toned
    if (row >= nextFetch_) {
        Fail("stored row " + std::to_string(row) + " before fetching it");
        return false;
    }
    ++nextStore_;
    if (source_.Channels() == 3) {
        failure_ = sink_.WriteRow(buffer);
    } else {
        CopyColour(buffer, 3, withAlpha_.data(), 4, Width());
        failure_ = sink_.WriteRow(withAlpha_.data());
    }
    if (events_.rowDone)
        events_.rowDone();
    return !failure_;
}

std::optional<Failure> ModuleRows::Finish(int32_t result) {
    if (result == 0)
        Fail("returned 0");
    else if (nextStore_ != Height())
        Fail("stored " + std::to_string(nextStore_) + " of " + std::to_string(Height()) + " rows");
    return failure_;
}
