/*
 * Admits metadata records first come, first served against one byte limit, tallies the refused
 * ones by kind, and turns the tallies into warning lines.
 */
#include "formats/metadata_allowance.h"

#include "values/number_text.h"

#include <algorithm>

namespace {

// Rounded up, so that no size left out reads as nothing.
std::string SizeText(uint64_t bytes) {
    constexpr uint64_t KiB = 1024, MiB = KiB * KiB;
    if (bytes >= MiB)
        return MebibytesText(bytes);
    // 1 byte gives (1 + 1023) / 1024 = 1 KiB.
    return Grouped((bytes + KiB - 1) / KiB) + " KiB";
}

} // namespace

MetadataAllowance::MetadataAllowance(uint64_t limit) : limit_(std::min(limit, KeptMetadataBytes)) {}

bool MetadataAllowance::Keep(const std::string &what, uint64_t bytes) {
    // kept_ never exceeds limit_, so the subtraction cannot wrap, as kept_ + bytes could. A
    // refused record uses up nothing, so a smaller one after it may still fit.
    if (bytes <= limit_ - kept_) {
        kept_ += bytes;
        return true;
    }
    Dropped &dropped = dropped_[what];
    ++dropped.count;
    dropped.bytes += bytes;
    return false;
}

void MetadataAllowance::NoteLeftOut(std::vector<std::string> *leftOut) {
    const std::string why = " (a file keeps at most " + SizeText(limit_) + " of metadata" +
                            (limit_ < KeptMetadataBytes ? " within --max-memory)" : ")");
    for (const auto &[what, dropped] : dropped_)
        leftOut->push_back(dropped.count == 1 ? what + " of " + SizeText(dropped.bytes) + why
                                              : Grouped(dropped.count) + " " + what + "s of " +
                                                    SizeText(dropped.bytes) + " in all" + why);
    // A second call then repeats nothing, while kept_ stays spent.
    dropped_.clear();
}
