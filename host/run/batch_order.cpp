#include "run/batch_order.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include <sys/stat.h>

namespace {

// Nanoseconds a byte of input takes on the file's own thread, measured on
// 24 Mpix photos: what the pool's threads take over does not count, so a
// whole-image, single-threaded codec (WebP) weighs most for its size.
uint64_t NanosecondsPerByte(std::optional<ImageFormat> format) {
    if (!format)
        return 23; // not an image the program knows: as a PNG, until it fails
    switch (*format) {
    case ImageFormat::Png:
        return 23;
    case ImageFormat::Jpeg:
        return 26;
    case ImageFormat::Bmp:
        return 4;
    case ImageFormat::Tiff:
        return 17;
    case ImageFormat::Webp:
        return 750;
    }
    return 23;
}

std::optional<ImageFormat> SniffedFormat(const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::array<uint8_t, SignatureBytes> bytes{};
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return FormatFromSignature(bytes.data(), read);
}

} // namespace

uint64_t EstimatedCost(uint64_t bytes, std::optional<ImageFormat> input,
                       std::optional<ImageFormat> output) {
    return bytes * std::max(NanosecondsPerByte(input), NanosecondsPerByte(output ? output : input));
}

std::vector<size_t> CostliestFirst(const std::vector<FileJob> &files) {
    std::vector<std::pair<uint64_t, size_t>> costed;
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat status;
        const FileJob &job = files[i];
        // standard input cannot be looked at ahead
        const bool known = job.input != "-" && stat(job.input.c_str(), &status) == 0;
        const std::optional<ImageFormat> input = known ? SniffedFormat(job.input) : std::nullopt;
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
