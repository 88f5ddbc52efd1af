/*
 * Lends an in-memory image to a filter through plain row callbacks. Run makes this host current
 * and passes cells holding StoreRow and FetchRow, which log each call and then hand it to onStore
 * or onFetch. Logging comes first, so a replaced handler finds its own call already last in calls.
 */
#include "memory_host.h"

#include <cstring>

namespace {

thread_local MemoryHost *current;

int32_t RQ_SEP_CALL FetchRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t hostArgument) {
    RowCall call{RowCall::Fetch, row, first, last, buffer, hostArgument};
    current->calls.push_back(call);
    current->onFetch(call);
    return 1;
}

int32_t RQ_SEP_CALL StoreRow(int32_t row, int32_t first, int32_t last, unsigned char *buffer,
                             int32_t hostArgument) {
    RowCall call{RowCall::Store, row, first, last, buffer, hostArgument};
    current->calls.push_back(call);
    current->onStore(call);
    return 1;
}

} // namespace

MemoryHost::MemoryHost(int32_t width, int32_t height, std::vector<unsigned char> image)
    : info{width, height}, pixels(std::move(image)) {
    // Both handlers capture this and copy a full row, whatever column range the call names.
    onFetch = [this](const RowCall &call) { std::memcpy(call.buffer, Row(call.row), RowBytes()); };
    onStore = [this](const RowCall &call) { std::memcpy(Row(call.row), call.buffer, RowBytes()); };
}

int32_t MemoryHost::Run(FilterProcFn filterProc) {
    return Run([filterProc](const FilterImageInfo *image, const FilterRowProc *storeCell,
                            const FilterRowProc *fetchCell) {
        return filterProc(0, image, storeCell, fetchCell);
    });
}

int32_t MemoryHost::Run(const RunFn &run) {
    const FilterRowProc storeCell = StoreRow;
    const FilterRowProc fetchCell = FetchRow;
    // Put back afterwards, so a Run started inside another's handler leaves the outer host current
    // again.
    MemoryHost *outer = current;
    current = this;
    int32_t result = run(&info, &storeCell, &fetchCell);
    current = outer;
    return result;
}
