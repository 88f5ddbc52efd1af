// How much of a file's metadata a decoder keeps: a file of many large
// chunks or markers would otherwise cost several times their size in
// memory. What does not fit is noted, so that the run warns of it.
#pragma once

#include "values/uncounted_memory.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class MetadataAllowance {
public:
    // Keeping at most limit bytes, and never more than KeptMetadataBytes.
    explicit MetadataAllowance(uint64_t limit = KeptMetadataBytes);

    // Whether a record of so many bytes still fits; "tEXt chunk", "APP1
    // marker", "XMP packet" say what it is when it does not.
    bool Keep(const std::string &what, uint64_t bytes);
    // One line for each kind of record left out, for ImageMetadata::leftOut.
    void NoteLeftOut(std::vector<std::string> *leftOut);

private:
    struct Dropped {
        uint64_t count = 0, bytes = 0;
    };
    uint64_t limit_;
    uint64_t kept_ = 0;
    std::map<std::string, Dropped> dropped_;
};
