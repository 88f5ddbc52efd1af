/*
 * Checks sizes by arithmetic alone and returns either nothing or a Failure whose text gives the
 * numbers that did not fit. One check is for a single image's dimensions, one for the sum over a
 * file's pages, and one for what the output format can hold.
 */
#include "formats/image_limits.h"

#include "rq_sep.h"
#include "values/number_text.h"

#include <string>

std::optional<Failure> CheckDimensions(uint64_t width, uint64_t height, uint64_t pixelCap) {
    std::string size = std::to_string(width) + " x " + std::to_string(height);
    // This has to come first, as the next test divides by height. That division rounds down
    // without changing the answer: with a cap of 100 and height 7 the quotient is 14, so width 14
    // passes (98 pixels) and 15 fails (105).
    if (width == 0 || height == 0)
        return Failure{HostError::CorruptImage, "no pixels (" + size + ")"};
    // as divisions, so that no product can overflow
    if (width > pixelCap / height)
        return Failure{HostError::ImageTooLarge,
                       size + " is over the cap of " + std::to_string(pixelCap) + " pixels"};
    // The same as 3 * width + FilterRowSlack > INT32_MAX, turned round so that nothing is
    // multiplied.
    if (width > (INT32_MAX - FilterRowSlack) / 3)
        return Failure{HostError::ImageTooLarge,
                       "rows of " + std::to_string(width) + " pixels are too wide for the plug-in"};
    return std::nullopt;
}

std::optional<Failure> CheckTotalPixels(int pages, const char *pageNoun, uint64_t pixels,
                                        uint64_t pixelCap) {
    // pixels is the sum the caller has already made; a total equal to the cap still passes.
    if (pixels <= pixelCap)
        return std::nullopt;
    return Failure{HostError::ImageTooLarge, "its " + std::to_string(pages) + " " + pageNoun +
                                                 " hold " + std::to_string(pixels) +
                                                 " pixels together, over the cap of " +
                                                 std::to_string(pixelCap) + " pixels"};
}

std::optional<Failure> CheckOutputDimensions(const ImageFormat &format, uint32_t width,
                                             uint32_t height) {
    // The sides are tested first, so checkFileSize is called only with sides within largestSide.
    if (width > format.largestSide || height > format.largestSide)
        return Failure{HostError::ImageTooLarge,
                       std::string(format.name) + " holds at most " + Grouped(format.largestSide) +
                           " pixels a side, not " + std::to_string(width) + " x " +
                           std::to_string(height)};
    return format.checkFileSize ? format.checkFileSize(width, height) : std::nullopt;
}
