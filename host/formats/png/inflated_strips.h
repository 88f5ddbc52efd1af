// The image data inflated a strip ahead of its unfiltering, on a thread of
// its own, so that ISA-L's inflating and the row work after it overlap:
// each alone takes about as long. Where no thread can be started the
// strips are inflated as they are asked for.
#pragma once

#include "formats/png/idat_inflater.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class InflatedStrips {
public:
    // rows of rowBytes each, stripRows of them a strip; each strip's
    // buffer has spare bytes past its rows.
    InflatedStrips(IdatInflater &inflater, size_t rowBytes, uint32_t rows, size_t stripRows,
                   size_t spareBytes);
    ~InflatedStrips(); // stops the thread and waits for it
    InflatedStrips(const InflatedStrips &) = delete;
    InflatedStrips &operator=(const InflatedStrips &) = delete;

    // The next strip, *rows rows of it; null where the data is not what a
    // plain file holds. It stays valid until the next call.
    const uint8_t *Next(size_t *rows);
    // Waits until every strip is inflated, so that the inflater may read
    // on past them; false where one failed.
    bool Finish();

private:
    static constexpr size_t Slots = 3; // one being unfiltered, two inflating ahead
    size_t RowsOf(uint64_t strip) const;
    bool InflateStrip(uint64_t strip);
    void InflateAll();

    IdatInflater &inflater_;
    const size_t rowBytes_;
    const uint32_t rows_;
    const size_t stripRows_;
    const uint64_t strips_;
    std::array<std::vector<uint8_t>, Slots> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // strips: inflated, done with by the reader, handed to it
    uint64_t inflated_ = 0, released_ = 0, taken_ = 0;
    bool failed_ = false, stopping_ = false;
    std::thread thread_;
};
