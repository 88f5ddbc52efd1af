#include "formats/jpeg/jpeg_mcu_rows.h"
#include "threads/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace {

constexpr size_t NotInStep = std::numeric_limits<size_t>::max();

struct Walker {
    uint64_t from = 0, to = 0; // the part of the data it starts in, in bits
    std::vector<McuStart> starts;
    // where in starts a walk begins again after a bad code
    std::vector<size_t> restarts;
    bool reachedEnd = false;      // its last start lies at or past to
    std::vector<McuStart> beyond; // walked past to, until in step with a later walker
    struct InStep {
        size_t walker = NotInStep, start = 0; // of that walker's starts
    } inStep;
};

void WalkPart(const UnstuffedData &data, const McuLayout &layout, bool first, Walker *walker) {
    McuStart at{walker->from, {}};
    for (;;) {
        walker->starts.push_back(at);
        if (at.bit >= walker->to) {
            walker->reachedEnd = true;
            return;
        }
        McuStart next{};
        const McuWalk walk = WalkMcu(data, layout, at, &next);
        if (walk == McuWalk::Whole) {
            at = next;
        } else if (walk == McuWalk::BadCode && !first) {
            // not yet in step: the true walk cannot have met this one before
            walker->restarts.push_back(walker->starts.size());
            at = McuStart{next.bit + 1, {}};
        } else {
            return;
        }
    }
}

// Past the part's end until an MCU start is one a later walker recorded:
// the next, or where it never fell into step, the one after it.
void WalkIntoNext(const UnstuffedData &data, const McuLayout &layout,
                  const std::vector<Walker> &walkers, size_t k, Walker *walker) {
    if (!walker->reachedEnd)
        return;
    McuStart at = walker->starts.back();
    size_t j = 0;
    for (size_t next = k + 1; next < walkers.size();) {
        const std::vector<McuStart> &starts = walkers[next].starts;
        while (j < starts.size() && starts[j].bit < at.bit)
            ++j;
        if (j == starts.size()) {
            ++next;
            j = 0;
            continue;
        }
        if (starts[j].bit == at.bit) {
            walker->inStep = {next, j};
            return;
        }
        if (WalkMcu(data, layout, at, &at) != McuWalk::Whole)
            return;
        walker->beyond.push_back(at);
    }
}

// Runs work(0) ... work(count - 1) on the pool and waits for them all.
template <typename Work> void OnPool(WorkerPool &pool, size_t count, const Work &work) {
    std::mutex mutex;
    std::condition_variable done;
    size_t left = count;
    for (size_t i = 0; i < count; ++i)
        pool.Submit([&, i] {
            work(i);
            std::lock_guard<std::mutex> lock(mutex);
            if (--left == 0)
                done.notify_all();
        });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return left == 0; });
}

// The true MCU starts, from walker 0 through each agreement, kept at the
// start of each row.
class TrueWalk {
public:
    TrueWalk(McuGrid grid) : grid_(grid), total_(uint64_t{grid.perRow} * grid.rows) {
        rows_.reserve(size_t{grid.rows} + 1);
    }
    // Predictions wrap as libjpeg's do in damaged data that pushes them
    // past what an int holds.
    void Take(const McuStart &walked) {
        McuStart start = walked;
        for (size_t c = 0; c < start.dc.size(); ++c)
            start.dc[c] = static_cast<int32_t>(static_cast<uint32_t>(start.dc[c]) +
                                               static_cast<uint32_t>(offset_[c]));
        if (taken_ % grid_.perRow == 0)
            rows_.push_back(start);
        last_ = start;
        ++taken_;
    }
    bool Whole() const { return taken_ == total_ + 1; }
    // Makes walked, where another walker stands on the last start taken,
    // read as that start.
    void Join(const McuStart &walked) {
        for (size_t c = 0; c < walked.dc.size(); ++c)
            offset_[c] = static_cast<int32_t>(static_cast<uint32_t>(last_.dc[c]) -
                                              static_cast<uint32_t>(walked.dc[c]));
    }
    std::vector<McuStart> TakeRows() { return std::move(rows_); }

private:
    const McuGrid grid_;
    const uint64_t total_;
    uint64_t taken_ = 0;
    std::array<int32_t, MaxScanComponents> offset_{};
    McuStart last_{};
    std::vector<McuStart> rows_;
};

// Takes starts[from, to) in order, stopping once the walk is whole.
void TakeAll(TrueWalk *walk, const std::vector<McuStart> &starts, size_t from, size_t to) {
    for (size_t i = from; i < to && !walk->Whole(); ++i)
        walk->Take(starts[i]);
}

std::optional<std::vector<McuStart>> Chain(const std::vector<Walker> &walkers, McuGrid grid) {
    TrueWalk walk(grid);
    size_t from = 0;
    for (size_t k = 0;;) {
        const Walker &walker = walkers[k];
        // once in step, a restart after it would be the true walk's bad code
        auto restart = std::upper_bound(walker.restarts.begin(), walker.restarts.end(), from);
        const size_t to = restart == walker.restarts.end() ? walker.starts.size() : *restart;
        TakeAll(&walk, walker.starts, from, to);
        if (walk.Whole())
            return walk.TakeRows();
        if (to != walker.starts.size() || !walker.reachedEnd)
            return std::nullopt;
        TakeAll(&walk, walker.beyond, 0, walker.beyond.size());
        if (walk.Whole())
            return walk.TakeRows();
        if (walker.inStep.walker == NotInStep)
            return std::nullopt;
        walk.Join(walkers[walker.inStep.walker].starts[walker.inStep.start]);
        from = walker.inStep.start + 1;
        k = walker.inStep.walker;
    }
}

} // namespace

std::optional<std::vector<McuStart>> FindMcuRowStarts(const UnstuffedData &data,
                                                      const McuLayout &layout, McuGrid grid,
                                                      WorkerPool &pool, size_t walkers,
                                                      std::vector<uint64_t> *syncBits) {
    if (grid.perRow == 0 || grid.rows == 0)
        return std::nullopt;
    const uint64_t bytes = data.bits / 8;
    walkers = static_cast<size_t>(std::clamp<uint64_t>(walkers, 1, std::max<uint64_t>(bytes, 1)));
    std::vector<Walker> walking(walkers);
    for (size_t k = 0; k < walkers; ++k) {
        walking[k].from = bytes * k / walkers * 8;
        walking[k].to =
            k + 1 == walkers ? std::numeric_limits<uint64_t>::max() : bytes * (k + 1) / walkers * 8;
    }
    OnPool(pool, walkers, [&](size_t k) { WalkPart(data, layout, k == 0, &walking[k]); });
    OnPool(pool, walkers - 1,
           [&](size_t k) { WalkIntoNext(data, layout, walking, k, &walking[k]); });
    if (syncBits)
        for (const Walker &walker : walking)
            if (walker.inStep.walker != NotInStep) {
                const Walker &met = walking[walker.inStep.walker];
                syncBits->push_back(met.starts[walker.inStep.start].bit - met.from);
            }
    return Chain(walking, grid);
}
