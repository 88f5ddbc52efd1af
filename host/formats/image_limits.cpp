#include "formats/image_limits.h"

#include "rq_sep.h"

#include <string>

std::optional<Failure> CheckDimensions(uint64_t width, uint64_t height, uint64_t pixelCap) {
    std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0)
        return Failure{HostError::CorruptImage, "no pixels (" + size + ")"};
    // as divisions, so that no product can overflow
    if (width > pixelCap / height)
        return Failure{HostError::ImageTooLarge,
                       size + " is over the cap of " + std::to_string(pixelCap) + " pixels"};
    if (width > (INT32_MAX - FilterRowSlack) / 3)
        return Failure{HostError::ImageTooLarge,
                       "rows of " + std::to_string(width) + " pixels are too wide for the plug-in"};
    return std::nullopt;
}

std::optional<Failure> CheckOutputDimensions(ImageFormat format, uint32_t width, uint32_t height) {
    // What each format's header fields, or its library, hold.
    struct Limit {
        ImageFormat format;
        uint32_t side;
        const char *shown;
    };
    static const Limit limits[] = {
        {ImageFormat::Png, 0x7FFFFFFF, "2,147,483,647"},
        {ImageFormat::Jpeg, 65500, "65,500"},
        {ImageFormat::Bmp, 0x7FFFFFFF, "2,147,483,647"},
        {ImageFormat::Tiff, 0xFFFFFFFF, "4,294,967,295"},
        {ImageFormat::Webp, 16383, "16,383"},
    };
    for (const Limit &limit : limits)
        if (limit.format == format && (width > limit.side || height > limit.side))
            return Failure{HostError::ImageTooLarge,
                           std::string(NameOf(format)) + " holds at most " + limit.shown +
                               " pixels a side, not " + std::to_string(width) + " x " +
                               std::to_string(height)};
    // a BMP's file size is a 32-bit field; 32-bit rows, the larger, must fit it
    if (format == ImageFormat::Bmp && uint64_t{width} * 4 * height > 0xFFFFFFFFu - 138)
        return Failure{HostError::ImageTooLarge, "a BMP file holds at most 4 GiB of pixels"};
    return std::nullopt;
}
