// The plug-in's row routines take no context, so the state of the run on
// this thread reaches them through a thread-local. That is also what lets
// several files run at once, one per thread. A call from a thread the
// module made itself carries nothing at all: only the process-wide set of
// calls in progress reaches it, whichever run they belong to.
#include "run/module/in_process_module.h"

#include "run/module/checked_row_routines.h"

#include <atomic>
#include <mutex>
#include <set>

namespace {

struct Bridge {
    CheckedRowRoutines rows;
    std::atomic<bool> calledFromElsewhere{false};
};

thread_local Bridge *activeBridge;

std::mutex bridgesMutex;
std::set<Bridge *> bridges;

// The bridge a row routine was called for. A call from a thread that is
// not running FilterProc cannot be told apart, so it fails every bridge.
Bridge *CallersBridge() {
    if (activeBridge)
        return activeBridge->calledFromElsewhere ? nullptr : activeBridge;
    std::lock_guard<std::mutex> lock(bridgesMutex);
    for (Bridge *bridge : bridges)
        bridge->calledFromElsewhere = true;
    return nullptr;
}

int32_t RQ_SEP_CALL FetchRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t) {
    Bridge *bridge = CallersBridge();
    return bridge && bridge->rows.Fetch(row, first, last, buffer);
}

int32_t RQ_SEP_CALL StoreRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t) {
    Bridge *bridge = CallersBridge();
    return bridge && bridge->rows.Store(row, first, last, buffer);
}

} // namespace

std::optional<Failure> RunInProcessOverRows(const PluginModule &module, ImageSource &source,
                                            ImageSink &sink, const FileEvents &events) {
    Bridge bridge{CheckedRowRoutines(module.Name(), source, sink, events)};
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
        bridge.rows.Fail("called the row routines from another thread");
    return bridge.rows.Finish(result);
}
