/*
 * Lifts a TIFF directory and those below it into a tree, and writes such a tree out again at
 * another offset and in either byte order. Values rest little-endian in between: Read turns them
 * on the way in, LayOutExifDirectory turns a copy on the way out, and both recurse through the
 * pointer tags. ExifIfd0 and ExifBlockOf apply the two to a whole block in memory, whose 8-byte
 * header gives the byte order and the place of IFD0.
 */
#include "formats/exif/exif_directory.h"

#include <algorithm>

namespace {

constexpr size_t EntryBytes = 12;
constexpr int MostDepth = 3; // IFD0, EXIF's, interoperability's: no loop goes deeper

// The bytes of one value of type, and how many of those a value is in
// units that turn with the byte order: a RATIONAL is two LONGs.
struct TypeUnits {
    size_t unitBytes, unitsPerValue;
};

std::optional<TypeUnits> UnitsOf(uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: // BYTE, ASCII, SBYTE, UNDEFINED
        return TypeUnits{1, 1};
    case 3:
    case 8: // SHORT, SSHORT
        return TypeUnits{2, 1};
    case 4:
    case 9:
    case 11:
    case 13: // LONG, SLONG, FLOAT, IFD
        return TypeUnits{4, 1};
    case 5:
    case 10: // RATIONAL, SRATIONAL
        return TypeUnits{4, 2};
    case 12: // DOUBLE
        return TypeUnits{8, 1};
    default:
        return std::nullopt;
    }
}

// Between little-endian and the structure's order, which is the same both ways.
void TurnUnits(std::vector<uint8_t> &bytes, size_t unitBytes, bool little) {
    if (little || unitBytes == 1)
        return;
    // Each unit turns on its own, so a big-endian RATIONAL 1/50, 00 00 00 01 00 00 00 32, becomes
    // 01 00 00 00 32 00 00 00 with its numerator still first.
    for (size_t at = 0; at + unitBytes <= bytes.size(); at += unitBytes)
        std::reverse(bytes.begin() + static_cast<ptrdiff_t>(at),
                     bytes.begin() + static_cast<ptrdiff_t>(at + unitBytes));
}

uint32_t Number(const uint8_t *bytes, size_t size, bool little) {
    uint32_t value = 0;
    // Goes from the most significant byte down: the bytes 01 12 give 0x0112 when big-endian and
    // 0x1201 when little-endian.
    for (size_t i = 0; i < size; ++i)
        value = value << 8 | bytes[little ? size - 1 - i : i];
    return value;
}

void Put(std::vector<uint8_t> &out, size_t at, uint32_t value, size_t size, bool little) {
    for (size_t i = 0; i < size; ++i)
        out[at + (little ? i : size - 1 - i)] = static_cast<uint8_t>(value >> (8 * i));
}

bool IsPointer(uint16_t tag) {
    return tag == ExifPointerTag || tag == GpsPointerTag || tag == InteropPointerTag;
}

// One value or directory below that cannot be read fails the whole tree. The budget is shared by
// all levels, and depth, 1 for the outermost directory, stops pointers that lead round in a
// circle.
std::optional<ExifDirectory> Read(const ExifBytes &read, uint64_t offset, bool little,
                                  uint64_t *budget, int depth) {
    uint8_t countBytes[2];
    if (depth > MostDepth || !read(offset, 2, countBytes))
        return std::nullopt;
    const size_t count = Number(countBytes, 2, little);
    std::vector<uint8_t> table(count * EntryBytes);
    if (!read(offset + 2, table.size(), table.data()))
        return std::nullopt;
    ExifDirectory directory;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *field = table.data() + i * EntryBytes;
        ExifEntry entry{static_cast<uint16_t>(Number(field, 2, little)),
                        static_cast<uint16_t>(Number(field + 2, 2, little)),
                        Number(field + 4, 4, little),
                        {}};
        const std::optional<TypeUnits> units = UnitsOf(entry.type);
        if (!units)
            continue;
        // Widened first, since a 32-bit count times 8 bytes can pass 32 bits. The budget is
        // checked before the value's memory is taken, so an inflated count fails here instead of
        // causing a huge allocation.
        const uint64_t bytes = uint64_t{entry.count} * units->unitBytes * units->unitsPerValue;
        if (bytes > *budget)
            return std::nullopt;
        *budget -= bytes;
        // The offset in a pointer holds only in the structure it came from, so the directory
        // itself is kept and layout writes a new offset. A pointer tag with another type or count
        // stays an ordinary entry.
        if (IsPointer(entry.tag) && entry.count == 1 && (entry.type == 4 || entry.type == 13)) {
            std::optional<ExifDirectory> below =
                Read(read, Number(field + 8, 4, little), little, budget, depth + 1);
            if (!below)
                return std::nullopt;
            directory.below.emplace_back(entry.tag, std::move(*below));
            continue;
        }
        entry.value.resize(static_cast<size_t>(bytes));
        // Up to four bytes sit in the field itself, from its first byte; for more, the field holds
        // their offset. One SHORT is 2 bytes and inline, three are 6 and lie elsewhere.
        if (bytes <= 4)
            std::copy(field + 8, field + 8 + bytes, entry.value.begin());
        else if (!read(Number(field + 8, 4, little), entry.value.size(), entry.value.data()))
            return std::nullopt;
        TurnUnits(entry.value, units->unitBytes, little);
        directory.entries.push_back(std::move(entry));
    }
    return directory;
}

// Rounds up to an even offset: 13 becomes 14, and 14 stays.
uint64_t Even(uint64_t offset) { return (offset + 1) & ~uint64_t{1}; }

} // namespace

std::optional<ExifDirectory> ReadExifDirectory(const ExifBytes &read, uint64_t offset, bool little,
                                               uint64_t *budget) {
    return Read(read, offset, little, budget, 1);
}

std::vector<uint8_t> LayOutExifDirectory(const ExifDirectory &directory, uint64_t offset,
                                         bool little) {
    struct Placed {
        uint16_t tag, type;
        uint32_t count;
        const std::vector<uint8_t> *value; // null for a directory below
        const ExifDirectory *below;
    };
    // Only borrows the values and directories, so directory must stay unchanged while the list is
    // in use. Each directory below gets one LONG entry to hold its offset.
    std::vector<Placed> placed;
    for (const ExifEntry &entry : directory.entries)
        placed.push_back({entry.tag, entry.type, entry.count, &entry.value, nullptr});
    for (const auto &[tag, below] : directory.below)
        placed.push_back({tag, 4, 1, nullptr, &below});
    // Pointers were added last and have to be merged in among the other tags; being stable, the
    // sort keeps entries of equal tag in their order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed &a, const Placed &b) { return a.tag < b.tag; });

    // The last four bytes stay 0 as the pointer to a next directory. One entry makes 18 bytes, so
    // in a structure where this starts at 8, the first value outside the table lands at 26.
    std::vector<uint8_t> out(2 + placed.size() * EntryBytes + 4, 0);
    Put(out, 0, static_cast<uint32_t>(placed.size()), 2, little);
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placed &entry = placed[i];
        const size_t field = 2 + i * EntryBytes;
        Put(out, field, entry.tag, 2, little);
        Put(out, field + 2, entry.type, 2, little);
        Put(out, field + 4, entry.count, 4, little);
        if (entry.below) {
            // at counts from the start of the structure but out begins at offset, so the
            // subtraction turns it back into an index. The resize pads with a zero byte where
            // needed.
            const uint64_t at = Even(offset + out.size());
            out.resize(static_cast<size_t>(at - offset), 0);
            Put(out, field + 8, static_cast<uint32_t>(at), 4, little);
            // Laid out for its final place, so the offsets inside it are already right when it is
            // appended.
            const std::vector<uint8_t> laid = LayOutExifDirectory(*entry.below, at, little);
            out.insert(out.end(), laid.begin(), laid.end());
            continue;
        }
        std::vector<uint8_t> bytes = *entry.value;
        // The type must be one that UnitsOf knows, which holds for the entries Read keeps.
        TurnUnits(bytes, UnitsOf(entry.type)->unitBytes, little);
        if (bytes.size() <= 4) {
            std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<ptrdiff_t>(field + 8));
            continue;
        }
        const uint64_t at = Even(offset + out.size());
        out.resize(static_cast<size_t>(at - offset), 0);
        Put(out, field + 8, static_cast<uint32_t>(at), 4, little);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::optional<ExifDirectory> ExifIfd0(const std::vector<uint8_t> &exif) {
    if (exif.size() < 8 || exif[0] != exif[1] || (exif[0] != 'I' && exif[0] != 'M'))
        return std::nullopt;
    const bool little = exif[0] == 'I';
    if (Number(exif.data() + 2, 2, little) != 42)
        return std::nullopt;
    const ExifBytes read = [&exif](uint64_t offset, size_t length, uint8_t *out) {
        // Compared by subtraction after the first test, so that no sum can wrap round.
        if (offset > exif.size() || length > exif.size() - offset)
            return false;
        std::copy_n(exif.begin() + static_cast<ptrdiff_t>(offset), length, out);
        return true;
    };
    uint64_t budget = exif.size(); // no value is larger than the block that holds it
    return ReadExifDirectory(read, Number(exif.data() + 4, 4, little), little, &budget);
}

std::vector<uint8_t> ExifBlockOf(const ExifDirectory &ifd0) {
    std::vector<uint8_t> block = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // The 8 must match the IFD0 offset in the header above, as every offset in the layout is
    // reckoned from it.
    const std::vector<uint8_t> laid = LayOutExifDirectory(ifd0, 8, true);
    block.insert(block.end(), laid.begin(), laid.end());
    return block;
}

std::string ExifText(const ExifEntry &entry) {
    // A value without a NUL is taken whole.
    const auto end = std::find(entry.value.begin(), entry.value.end(), 0);
    return std::string(entry.value.begin(), end);
}

ExifEntry ExifTextEntry(uint16_t tag, const std::string &text) {
    // The count takes in the closing NUL: a text of 3 characters has a count of 4.
    ExifEntry entry{tag, ExifAsciiType, static_cast<uint32_t>(text.size() + 1), {}};
    entry.value.assign(text.begin(), text.end());
    entry.value.push_back(0);
    return entry;
}
