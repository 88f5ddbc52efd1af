// The plug-in's row routines take no context, so the state of the run on
// this thread reaches them through a thread-local. That is also what lets
// several files run at once, one per thread. A call from a thread the
// module made itself carries nothing at all: only the process-wide set of
// calls in progress reaches it, whichever run they belong to.
#include "run/row_bridge.h"

#include "row_contract.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

struct Bridge {
    ImageSource &source;
    ImageSink &sink;
    const PluginModule &module;
    const FileEvents &events;
    RowContract contract;           // its slots hold the rows with their alpha
    std::optional<Failure> failure; // of the source or the sink
    std::atomic<bool> calledFromElsewhere{false};

    bool WithAlpha() const { return source.Channels() == 4; }
    Failure Misbehaved() const {
        return Failure{HostError::PluginFailed,
                       "plug-in " + module.Name() + " " + contract.failure};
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
bool Usable(const Bridge &bridge) { return !bridge.failure && !bridge.calledFromElsewhere; }

// The colour of width pixels from one layout to the other: 3 bytes a pixel
// in the plug-in's row, 4 in a row with alpha, whose alpha stays untouched.
void CopyColour(const uint8_t *from, size_t fromStep, uint8_t *to, size_t toStep, int32_t width) {
    for (int32_t x = 0; x < width; ++x, from += fromStep, to += toStep)
        std::memcpy(to, from, 3);
}

int32_t RQ_SEP_CALL FetchRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t) {
    Bridge *bridge = CallersBridge();
    if (!bridge || !Usable(*bridge) || !RowContractFetch(&bridge->contract, row, first, last))
        return 0;
    if (!bridge->WithAlpha()) {
        bridge->failure = bridge->source.ReadRow(buffer);
        return !bridge->failure;
    }
    uint8_t *slot = RowContractSlot(&bridge->contract, row);
    bridge->failure = bridge->source.ReadRow(slot);
    CopyColour(slot, 4, buffer, 3, bridge->source.Width());
    return !bridge->failure;
}

int32_t RQ_SEP_CALL StoreRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t) {
    Bridge *bridge = CallersBridge();
    if (!bridge || !Usable(*bridge) || !RowContractStore(&bridge->contract, row, first, last))
        return 0;
    if (!bridge->WithAlpha()) {
        bridge->failure = bridge->sink.WriteRow(buffer);
    } else {
        uint8_t *slot = RowContractSlot(&bridge->contract, row);
        CopyColour(buffer, 3, slot, 4, bridge->source.Width());
        bridge->failure = bridge->sink.WriteRow(slot);
    }
    if (bridge->events.rowDone)
        bridge->events.rowDone();
    return !bridge->failure;
}

} // namespace

std::optional<Failure> RunModuleOverRows(const PluginModule &module, ImageSource &source,
                                         ImageSink &sink, const FileEvents &events) {
    Bridge bridge{source, sink, module, events, {}, std::nullopt};
    const FilterImageInfo info = {source.Width(), source.Height()};
    const size_t slotBytes = bridge.WithAlpha() ? static_cast<size_t>(source.Width()) * 4 : 0;
    if (!RowContractInit(&bridge.contract, info.width, info.height, slotBytes, "image"))
        throw std::bad_alloc();
    std::unique_ptr<RowContract, void (*)(RowContract *)> slots(&bridge.contract, RowContractFree);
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
        RowContractFail(&bridge.contract, "called the row routines from another thread");
    if (bridge.failure)
        return bridge.failure;
    if (!RowContractFinish(&bridge.contract, result))
        return bridge.Misbehaved();
    return std::nullopt;
}
