// A baseline JPEG file held in memory, taken apart so that a band of its
// MCU rows can be made a JPEG file of its own: the same tables and frame
// but for its height, and the band's entropy-coded data with the DC
// predictions it starts from written into its first MCU.
#pragma once

#include "formats/jpeg/jpeg_huffman_walk.h"

#include <optional>
#include <vector>

struct BaselineFile {
    // SOI and the marker segments up to and including the scan's header,
    // but for those that carry no more than metadata
    std::vector<uint8_t> header;
    size_t heightAt = 0; // of the frame's height in header
    UnstuffedData data;
};

// None unless file is SOI, marker segments with one frame and one scan,
// the scan's data and EOI straight after it.
std::optional<BaselineFile> TakeApart(const std::vector<uint8_t> &file);

// Whether the DC predictions of start can be written into its MCU: each
// component's first value has a code in its table.
bool CanBeginAt(const BaselineFile &file, const McuLayout &layout, const McuStart &start);

// The JPEG file of height rows whose data runs from first to endBit.
// first is one CanBeginAt allows.
std::vector<uint8_t> BandFile(const BaselineFile &file, const McuLayout &layout, uint16_t height,
                              const McuStart &first, uint64_t endBit);
