/*
 * Makes a band of a baseline JPEG into a JPEG file of its own by copying coded bits, without
 * decoding to pixels. TakeApart splits the file into a reusable header and its scan data with the
 * stuffing removed. BandFile writes that header with the band's height, then the bits from a
 * starting MCU up to an end bit. DC values are coded as differences from the block before, so each
 * component's first block is recoded against a prediction of 0. Call CanBeginAt first: BandFile
 * relies on its answer being true for the same start.
 */
#include "formats/jpeg/jpeg_band_file.h"

#include <cstring>

namespace {

constexpr int Soi = 0xD8, Eoi = 0xD9, Sos = 0xDA, App0 = 0xE0, App14 = 0xEE, Com = 0xFE;

bool IsBaselineFrame(int marker) { return marker == 0xC0 || marker == 0xC1; }
bool IsOtherFrame(int marker) {
    // 0xC4, 0xC8 and 0xCC lie among the frame markers but start no frame. 0xC4 carries the Huffman
    // tables, which the header must keep.
    return (marker & 0xF0) == 0xC0 && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
           !IsBaselineFrame(marker);
}
// What tells a decoder the colour of the components (JFIF and Adobe's
// marker) is kept with the tables; the rest is metadata a band needs not.
bool IsMetadata(int marker) {
    return marker == Com || ((marker & 0xF0) == 0xE0 && marker != App0 && marker != App14);
}

// The data from at to the marker that ends it, its stuffed zeros taken
// out; *end is where that marker's 0xFF is. None where no marker comes.
std::optional<UnstuffedData> Unstuff(const std::vector<uint8_t> &file, size_t at, size_t *end) {
    UnstuffedData data;
    data.bytes.reserve(file.size() - at + UnstuffedData::Padding);
    while (at < file.size()) {
        const void *found = std::memchr(file.data() + at, 0xFF, file.size() - at);
        const size_t ff =
            found ? static_cast<size_t>(static_cast<const uint8_t *>(found) - file.data())
                  : file.size();
        data.bytes.insert(data.bytes.end(), file.begin() + static_cast<ptrdiff_t>(at),
                          file.begin() + static_cast<ptrdiff_t>(ff));
        // True both when no 0xFF was found, ff then being the file's size, and when the 0xFF is
        // the very last byte: either way no marker follows.
        if (ff + 1 >= file.size())
            return std::nullopt;
        if (file[ff + 1] != 0) {
            *end = ff;
            // Counted before the padding is added, so the padding is never taken for data.
            data.bits = uint64_t{data.bytes.size()} * 8;
            data.bytes.resize(data.bytes.size() + UnstuffedData::Padding);
            return data;
        }
        // An 0xFF followed by zero is a data byte of 0xFF: it is kept and the zero is stepped
        // over.
        data.bytes.push_back(0xFF);
        at = ff + 2;
    }
    return std::nullopt;
}

// The number of bits that tell value's magnitude: its DC category.
int Category(int32_t value) {
    // Counts the shifts until the magnitude is gone: 0 gives 0, and -5 has magnitude 101 in binary
    // and gives 3.
    int bits = 0;
    for (uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value); magnitude;
         magnitude >>= 1)
        ++bits;
    return bits;
}

// Writes bits as JPEG data: a zero byte after each 0xFF.
class BitWriter {
public:
    // Appends to the caller's vector. Only bytes that pass through Byte get stuffed, so a header
    // already in the vector stays as it is.
    explicit BitWriter(std::vector<uint8_t> *out) : out_(*out) {}
    void Put(uint32_t bits, int count) { // count at most 24
        // At most 7 bits wait between calls, so with 24 more the 32 bits of held_ suffice. Bits
        // already written stay above the low count_ ones and are simply shifted out in time.
        held_ = held_ << count | (bits & ((1u << count) - 1));
        count_ += count;
        while (count_ >= 8)
            Byte(static_cast<uint8_t>(held_ >> (count_ -= 8)));
    }
    void Copy(const UnstuffedData &data, uint64_t from, uint64_t to) {
        if (from >= to)
            return;
        // The bits that fill up the byte begun. Once they are in, count_ is 0 and whole bytes can
        // bypass held_. With 3 bits waiting align is 5; a copy from bit 10 then goes on at bit 15,
        // and each output byte joins the last bit of one input byte to the top 7 of the next.
        const int align = (8 - count_) % 8;
        // Too short to gain from whole bytes. This also ensures that the aligning bits below do
        // not run past to.
        if (to - from <= static_cast<uint64_t>(align) + 8) {
            PutFrom(data, from, to);
            return;
        }
        PutFrom(data, from, from + static_cast<uint64_t>(align));
        from += static_cast<uint64_t>(align);
        const unsigned shift = from & 7;
        const uint8_t *in = data.bytes.data() + (from >> 3);
        for (uint64_t n = (to - from) / 8; n; --n, ++in)
            Byte(static_cast<uint8_t>(in[0] << shift | (shift ? in[1] >> (8 - shift) : 0)));
        // The up to 7 bits left over stay in held_ for the next Put or Close.
        PutFrom(data, to - (to - from) % 8, to);
    }
    // Fills the last byte with ones, as libjpeg does.
    void Close() {
        if (count_)
            Put(0xFF, 8 - count_);
    }

private:
    void PutFrom(const UnstuffedData &data, uint64_t from, uint64_t to) {
        for (; from < to; from += 16) {
            // Sixteen bits at a time stays within Put's 24. count is at least 1 here, so the shift
            // below is at most 63.
            const int count = static_cast<int>(std::min<uint64_t>(16, to - from));
            Put(static_cast<uint32_t>(PeekBits(data, from) >> (64 - count)), count);
        }
    }
    void Byte(uint8_t byte) {
        out_.push_back(byte);
        if (byte == 0xFF)
            out_.push_back(0);
    }
    std::vector<uint8_t> &out_;
    uint32_t held_ = 0;
    int count_ = 0;
};

// What each component's first block in the MCU at start holds, as values
// from 0 rather than differences from the prediction.
struct FirstValues {
    std::array<BlockBits, D_MAX_BLOCKS_IN_MCU> blocks{};
    std::array<bool, D_MAX_BLOCKS_IN_MCU> first{};
    std::array<int32_t, D_MAX_BLOCKS_IN_MCU> value{};
};

std::optional<FirstValues> FirstValuesAt(const BaselineFile &file, const McuLayout &layout,
                                         const McuStart &start) {
    FirstValues values;
    McuStart end{};
    // The walk has to get through the whole MCU; a start whose MCU does not decode to its end is
    // refused.
    if (WalkMcu(file.data, layout, start, &end, values.blocks.data()) != McuWalk::Whole)
        return std::nullopt;
    std::array<bool, MaxScanComponents> seen{};
    for (size_t b = 0; b < static_cast<size_t>(layout.blocks); ++b) {
        const uint8_t c = layout.component[b];
        // Only a component's first block in the MCU is predicted from before the band. Later
        // blocks of it follow a block inside the band, so their differences still hold and are
        // copied as they are; their entries in value go unused.
        values.first[b] = !seen[c];
        seen[c] = true;
        values.value[b] = start.dc[c] + values.blocks[b].dcDifference;
        // The full value can need a larger category than the difference did, and the file's own DC
        // table may have no code for it, shown by a length of 0. No band can begin there. The test
        // against 15 comes first because the category is then used as an index.
        if (values.first[b] &&
            (Category(values.value[b]) > 15 || !layout.dc[b]->lengthOf[Category(values.value[b])]))
            return std::nullopt;
    }
    return values;
}

} // namespace

std::optional<BaselineFile> TakeApart(const std::vector<uint8_t> &file) {
    if (file.size() < 4 || file[0] != 0xFF || file[1] != Soi)
        return std::nullopt;
    BaselineFile parts;
    parts.header = {0xFF, Soi};
    bool framed = false;
    for (size_t at = 2;;) {
        // A marker and its two length bytes must be there before they are read.
        if (at + 4 > file.size() || file[at] != 0xFF)
            return std::nullopt;
        const int marker = file[at + 1];
        const size_t length = size_t{file[at + 2]} << 8 | file[at + 3];
        // Turns down what has no place here: fill bytes, markers without a length, an early end,
        // segments running past the file and frames other than baseline. As length counts its own
        // two bytes, less than 2 is malformed.
        if (marker == 0xFF || marker == 0 || marker == 0x01 || (marker & 0xF8) == 0xD0 ||
            marker == Eoi || length < 2 || at + 2 + length > file.size() || IsOtherFrame(marker))
            return std::nullopt;
        const size_t next = at + 2 + length;
        if (IsBaselineFrame(marker)) {
            if (framed || length < 8)
                return std::nullopt;
            framed = true;
            // Taken before the segment is appended, and as a place in header, not in file, since
            // dropped metadata shifts it. The height follows the marker (2 bytes), the length (2)
            // and the precision (1), hence 5.
            parts.heightAt = parts.header.size() + 5;
        }
        // The scan's own header is appended here too, before the test for Sos, so header ends
        // exactly where scan data begins.
        if (!IsMetadata(marker))
            parts.header.insert(parts.header.end(), file.begin() + static_cast<ptrdiff_t>(at),
                                file.begin() + static_cast<ptrdiff_t>(next));
        if (marker != Sos) {
            at = next;
            continue;
        }
        size_t end = 0;
        std::optional<UnstuffedData> data = Unstuff(file, next, &end);
        if (!framed || !data)
            return std::nullopt;
        // A marker may be preceded by extra 0xFF bytes; this moves to the last of them.
        while (end + 1 < file.size() && file[end + 1] == 0xFF)
            ++end;
        // Only the end of the image may follow the data. A restart marker or a second scan also
        // stops Unstuff, and such a file is refused here.
        if (end + 1 >= file.size() || file[end + 1] != Eoi)
            return std::nullopt;
        parts.data = std::move(*data);
        return parts;
    }
}

bool CanBeginAt(const BaselineFile &file, const McuLayout &layout, const McuStart &start) {
    return FirstValuesAt(file, layout, start).has_value();
}

std::vector<uint8_t> BandFile(const BaselineFile &file, const McuLayout &layout, uint16_t height,
                              const McuStart &first, uint64_t endBit) {
    std::vector<uint8_t> band = file.header;
    // The two height bytes are overwritten, high byte first; the width and the tables stay those
    // of the whole file.
    band[file.heightAt] = static_cast<uint8_t>(height >> 8);
    band[file.heightAt + 1] = static_cast<uint8_t>(height);
    // An estimate that allows one percent for stuffed zeros; if it falls short, the vector just
    // grows.
    band.reserve(band.size() + (endBit - first.bit) / 8 * 101 / 100 + 64);
    // Dereferenced without a test, so a start that CanBeginAt refuses must not get here.
    const FirstValues values = *FirstValuesAt(file, layout, first);
    BitWriter writer(&band);
    uint64_t copied = first.bit;
    for (size_t b = 0; b < static_cast<size_t>(layout.blocks); ++b) {
        if (!values.first[b])
            continue;
        const BlockBits &block = values.blocks[b];
        // Copies everything since the last recoded DC: the AC bits of that block and any later
        // blocks whose differences still hold.
        writer.Copy(file.data, copied, block.start);
        const int32_t value = values.value[b];
        const int category = Category(value);
        writer.Put(layout.dc[b]->codeOf[category], layout.dc[b]->lengthOf[category]);
        // JPEG writes a negative value as the low bits of value - 1: -5 has category 3, and -6
        // ends in 010, which is what goes out. Category 0 has no bits after its code.
        if (category)
            writer.Put(static_cast<uint32_t>(value < 0 ? value - 1 : value), category);
        // Skips the old DC code and its bits, which the ones just written replace.
        copied = block.acStart;
    }
    writer.Copy(file.data, copied, endBit);
    // Must come before the end marker, which is pushed straight onto band: through the writer its
    // 0xFF would get a zero after it.
    writer.Close();
    band.push_back(0xFF);
    band.push_back(Eoi);
    return band;
}
