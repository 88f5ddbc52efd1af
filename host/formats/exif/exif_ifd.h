// EXIF's TIFF structure, walked for the few fields the host itself reads
// or rewrites; everything else in it is carried as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class ExifIfd {
public:
    // exif: the TIFF structure, from its byte order mark; it must outlive this.
    explicit ExifIfd(const std::vector<uint8_t> &exif);

    bool Valid() const { return first_.has_value(); }
    // Where IFD0 starts, and the directory after the one at ifd.
    std::optional<size_t> First() const { return first_; }
    std::optional<size_t> Next(size_t ifd) const;
    // Where the 12-byte entry of tag lies in the directory at ifd.
    std::optional<size_t> Entry(size_t ifd, uint16_t tag) const;
    // An entry's value when it is one SHORT or one LONG.
    std::optional<uint32_t> Number(size_t entry) const;

    uint16_t Read16(size_t at) const;
    uint32_t Read32(size_t at) const;
    bool LittleEndian() const { return little_; }

private:
    bool Holds(size_t at, size_t length) const;

    const std::vector<uint8_t> &bytes_;
    bool little_ = false;
    std::optional<size_t> first_;
};

// Writes value at at in the structure's byte order.
void PutExif16(std::vector<uint8_t> &exif, bool little, size_t at, uint16_t value);
void PutExif32(std::vector<uint8_t> &exif, bool little, size_t at, uint32_t value);
