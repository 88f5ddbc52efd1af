#include "run/module/logged_calls.h"

namespace {

// One number read once, whatever the other process does to it meanwhile.
int32_t ReadOnce(const uint8_t *at) {
    return __atomic_load_n(reinterpret_cast<const int32_t *>(at), __ATOMIC_ACQUIRE);
}

LoggedCall CopiedOut(const uint8_t *at) {
    return {ReadOnce(at + offsetof(LoggedCall, kind)), ReadOnce(at + offsetof(LoggedCall, row)),
            ReadOnce(at + offsetof(LoggedCall, first)), ReadOnce(at + offsetof(LoggedCall, last))};
}

std::optional<int32_t> CarryOut(const RowBlocks &blocks, uint8_t *memory, CheckedRowRoutines &rows,
                                FetchBlockReader &ahead) {
    const int32_t length = ReadOnce(memory + blocks.LogLengthOffset());
    if (length < 0 || length > blocks.LogCalls()) {
        rows.Fail("garbled its log of row calls");
        return std::nullopt;
    }
    int32_t stored = 0, kind = 0;
    for (int32_t i = 0; i < length; ++i) {
        const LoggedCall call =
            CopiedOut(memory + blocks.LogOffset() + static_cast<size_t>(i) * sizeof(LoggedCall));
        kind = call.kind;
        if (call.kind == LoggedFetch) {
            if (!rows.FetchAhead(call.row, call.first, call.last, ahead))
                return std::nullopt;
        } else if (call.kind == LoggedStore && stored < blocks.blockRows) {
            if (!rows.Store(call.row, call.first, call.last,
                            memory + blocks.StoredOffset(stored++)))
                return std::nullopt;
        } else {
            rows.Fail("garbled its log of row calls");
            return std::nullopt;
        }
    }
    // The fetch that asks for the next block is served once it is read;
    // past a store, every row fetched has been, so the next can be read.
    if (kind == LoggedStore)
        ahead.ReadNextIfTaken();
    return length;
}

} // namespace

std::optional<int32_t> CarryOutLoggedCalls(const RowBlocks &blocks, uint8_t *memory,
                                           CheckedRowRoutines &rows, FetchBlockReader &ahead) {
    const std::optional<int32_t> carriedOut = CarryOut(blocks, memory, rows, ahead);
    __atomic_store_n(reinterpret_cast<int32_t *>(memory + blocks.LogLengthOffset()), 0,
                     __ATOMIC_RELEASE);
    return carriedOut;
}
