// A host that keeps its image in memory and hands it to the module row by
// row, recording every call the module makes back into it.
#pragma once

#include "rq_sep.h"

#include <functional>
#include <vector>

struct RowCall {
    enum Kind { Fetch, Store } kind;
    int32_t row, firstColumn, lastColumn;
    unsigned char *buffer;
    int32_t hostArgument;
};

class MemoryHost {
public:
    // pixels: height rows of 3 * width bytes, blue, green, red.
    MemoryHost(int32_t width, int32_t height, std::vector<unsigned char> pixels = {});
    MemoryHost(const MemoryHost &) = delete;
    MemoryHost &operator=(const MemoryHost &) = delete;

    // Runs the filter through the cells FilterProc expects; the row routines
    // find this host through a thread-local, so hosts on several threads
    // run at once.
    int32_t Run(FilterProcFn filterProc);

    // The same with any routine that takes the image record and the cells.
    using RunFn = std::function<int32_t(const FilterImageInfo *, const FilterRowProc *storeCell,
                                        const FilterRowProc *fetchCell)>;
    int32_t Run(const RunFn &run);

    // What the row routines do; by default they copy the row in and out.
    std::function<void(const RowCall &)> onFetch, onStore;

    FilterImageInfo info;
    std::vector<unsigned char> pixels;
    std::vector<RowCall> calls;

    size_t RowBytes() const { return 3 * static_cast<size_t>(info.width > 0 ? info.width : 0); }
    unsigned char *Row(int32_t y) { return pixels.data() + RowBytes() * y; }
};
