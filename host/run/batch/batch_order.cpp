#include "run/batch/batch_order.h"

#include "formats/format_registry.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include <sys/stat.h>

namespace {

// not an image the program knows: as a PNG, until it fails
constexpr uint32_t UnknownNanosecondsPerByte = 23;

uint32_t NanosecondsPerByte(const ImageFormat *format) {
    return format ? format->nanosecondsPerByte : UnknownNanosecondsPerByte;
}

const ImageFormat *SniffedFormat(const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return nullptr;
    std::array<uint8_t, SignatureBytes> bytes{};
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return FormatFromSignature(bytes.data(), read);
}

// What a file is guessed to take on its own thread, in nanoseconds, from
// its size and the formats it is read from and written to (null: unknown).
uint64_t EstimatedCost(uint64_t bytes, const ImageFormat *input, const ImageFormat *output) {
    return bytes * std::max(NanosecondsPerByte(input), NanosecondsPerByte(output ? output : input));
}

} // namespace

std::vector<size_t> CostliestFirst(const std::vector<FileJob> &files) {
    std::vector<std::pair<uint64_t, size_t>> costed;
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat status;
        const FileJob &job = files[i];
        // standard input cannot be looked at ahead
        const bool known = job.input != "-" && stat(job.input.c_str(), &status) == 0;
        const ImageFormat *input = known ? SniffedFormat(job.input) : nullptr;
        costed.emplace_back(
            known ? EstimatedCost(static_cast<uint64_t>(status.st_size), input, job.format) : 0, i);
    }
    std::stable_sort(costed.begin(), costed.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<size_t> order;
    for (const auto &[cost, index] : costed)
        order.push_back(index);
    return order;
}
