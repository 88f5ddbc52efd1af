// The plug-in's row routines take no context, so the state of the run on
// this thread reaches them through a thread-local. That is also what lets
// several files run at once, one per thread. A call from a thread the
// module made itself carries nothing at all: only the process-wide set of
// calls in progress reaches it, whichever run they belong to.
#include "run/row_bridge.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Bridge {
    ImageSource &source;
    ImageSink &sink;
    const PluginModule &module;
    const FileEvents &events;
    std::vector<uint8_t> withAlpha; // the current row with its alpha, kept aside
    int32_t nextFetch = 0, nextStore = 0;
    std::optional<Failure> failure;
    std::atomic<bool> calledFromElsewhere{false};

    void Fail(const std::string &what) {
        failure = Failure{HostError::PluginFailed, "plug-in " + module.Name() + " " + what};
    }
};

thread_local Bridge *activeBridge;

std::mutex bridgesMutex;
std::set<Bridge *> bridges;

// The bridge a row routine was called for. A call from a thread that is
// not running FilterProc cannot be told apart, so it fails every bridge.
Bridge *CallersBridge() {
    if (activeBridge)
        return activeBridge;
    std::lock_guard<std::mutex> lock(bridgesMutex);
    for (Bridge *bridge : bridges)
        bridge->calledFromElsewhere = true;
    return nullptr;
}

// A plug-in other than ours might ask for rows past the image, out of order
// or of the wrong width; the host checks rather than trusts, before any row
// is read or written.
bool Expected(Bridge &bridge, const char *verb, int32_t row, int32_t next, int32_t first,
              int32_t last) {
    if (bridge.failure || bridge.calledFromElsewhere)
        return false;
    const int32_t width = bridge.source.Width(), height = bridge.source.Height();
    if (row < 0 || row >= height)
        bridge.Fail(std::string(verb) + " row " + std::to_string(row) + " of an image of " +
                    std::to_string(height) + " rows");
    else if (row != next)
        bridge.Fail(std::string(verb) + " row " + std::to_string(row) +
                    " out of order, before row " + std::to_string(next));
    else if (first != 0 || last != width - 1)
        bridge.Fail(std::string(verb) + " columns " + std::to_string(first) + " to " +
                    std::to_string(last) + " of a row of " + std::to_string(width) + " pixels");
    else
        return true;
    return false;
}

// The colour of width pixels from one layout to the other: 3 bytes a pixel
// in the plug-in's row, 4 in a row with alpha, whose alpha stays untouched.
void CopyColour(const uint8_t *from, size_t fromStep, uint8_t *to, size_t toStep, int32_t width) {
    for (int32_t x = 0; x < width; ++x, from += fromStep, to += toStep)
        std::memcpy(to, from, 3);
}

int32_t RQ_SEP_CALL FetchRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t) {
    Bridge *bridge = CallersBridge();
    if (!bridge || !Expected(*bridge, "fetched", row, bridge->nextFetch, first, last))
        return 0;
    ++bridge->nextFetch;
    if (bridge->source.Channels() == 3) {
        bridge->failure = bridge->source.ReadRow(buffer);
        return !bridge->failure;
    }
    bridge->failure = bridge->source.ReadRow(bridge->withAlpha.data());
    CopyColour(bridge->withAlpha.data(), 4, buffer, 3, bridge->source.Width());
    return !bridge->failure;
}

int32_t RQ_SEP_CALL StoreRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t) {
    Bridge *bridge = CallersBridge();
    if (!bridge || !Expected(*bridge, "stored", row, bridge->nextStore, first, last))
        return 0;
    ++bridge->nextStore;
    if (bridge->source.Channels() == 3) {
        bridge->failure = bridge->sink.WriteRow(buffer);
    } else {
        CopyColour(buffer, 3, bridge->withAlpha.data(), 4, bridge->source.Width());
        bridge->failure = bridge->sink.WriteRow(bridge->withAlpha.data());
    }
    if (bridge->events.rowDone)
        bridge->events.rowDone();
    return !bridge->failure;
}

} // namespace

std::optional<Failure> RunModuleOverRows(const PluginModule &module, ImageSource &source,
                                         ImageSink &sink, const FileEvents &events) {
    Bridge bridge{source, sink, module, events, {}, 0, 0, std::nullopt};
    bridge.withAlpha.resize(source.Channels() == 4 ? static_cast<size_t>(source.Width()) * 4 : 0);
    const FilterImageInfo info = {source.Width(), source.Height()};
    const FilterRowProc storeCell = StoreRow, fetchCell = FetchRow;
    {
        std::lock_guard<std::mutex> lock(bridgesMutex);
        bridges.insert(&bridge);
    }
    activeBridge = &bridge;
    int32_t result = module.FilterProc()(0, &info, &storeCell, &fetchCell);
    activeBridge = nullptr;
    {
        std::lock_guard<std::mutex> lock(bridgesMutex);
        bridges.erase(&bridge);
    }
    if (bridge.calledFromElsewhere)
        bridge.Fail("called the row routines from another thread");
    if (bridge.failure)
        return bridge.failure;
    if (result == 0)
        bridge.Fail("returned 0");
    else if (bridge.nextStore != info.height)
        bridge.Fail("stored " + std::to_string(bridge.nextStore) + " of " +
                    std::to_string(info.height) + " rows");
    return bridge.failure;
}
