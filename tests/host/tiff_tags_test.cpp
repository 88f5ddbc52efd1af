// Tags in a TIFF's directory that libtiff cannot read: an unknown one
// costs the tag, not the picture, as every other reader shows it; damage
// to the image itself still fails the file.
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t EntryBytes = 12;

uint16_t Read16(const std::vector<uint8_t> &bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The entry of the little-endian TIFF's first directory holding tag.
size_t EntryOf(const std::vector<uint8_t> &tiff, uint16_t tag) {
    const size_t directory = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | size_t{tiff[7]} << 24;
    for (size_t i = 0, count = Read16(tiff, directory); i < count; ++i) {
        const size_t at = directory + 2 + i * EntryBytes;
        if (Read16(tiff, at) == tag)
            return at;
    }
    throw std::runtime_error("no tag " + std::to_string(tag));
}

// The directory's PlanarConfiguration, which only says the default, made
// an entry numbered 0 of type 0, which no TIFF version defines, moved
// first so that the entries stay in order.
std::vector<uint8_t> WithEntryNumberedZero(std::vector<uint8_t> tiff) {
    const size_t planar = EntryOf(tiff, TIFFTAG_PLANARCONFIG), first = EntryOf(tiff, 256);
    std::memmove(tiff.data() + first + EntryBytes, tiff.data() + first, planar - first);
    std::fill_n(tiff.begin() + static_cast<long>(first), 4, 0); // tag 0, type 0
    return tiff;
}

// The one strip placed past the end of the file.
std::vector<uint8_t> WithStripPastTheEnd(std::vector<uint8_t> tiff) {
    const size_t offsets = EntryOf(tiff, TIFFTAG_STRIPOFFSETS);
    tiff[offsets + 10] = tiff[offsets + 11] = 0x7F;
    return tiff;
}

TEST(TiffTags, AnUnreadableUnknownTagIsWarnedOfAndTheImageToned) {
    ScratchDirectory dir;
    WriteTiff(dir / "plain.tif", VariedTiffPage(4, 3, 3, PHOTOMETRIC_RGB, 0, 7));
    const std::vector<uint8_t> plain = ReadFile(dir / "plain.tif");
    WriteFile(dir / "tag0.tif", WithEntryNumberedZero(plain));
    ASSERT_EQ(RunRqSep({dir / "plain.tif", dir / "plain.png"}).exitStatus, 0);
    for (const char *output : {"tag0.png", "tag0.tif"}) {
        const ProgramResult result = RunRqSep({dir / "tag0.tif", dir / output});
        ASSERT_EQ(result.exitStatus, 0) << output << ": " << result.err;
        EXPECT_EQ(result.err, "rq-sep: " + dir / "tag0.tif" +
                                  ": warning: left out of the metadata: TIFF tag 0, of a type "
                                  "libtiff cannot read\n")
            << output;
    }
    EXPECT_EQ(ReadPng(dir / "tag0.png").pixels, ReadPng(dir / "plain.png").pixels);
}

TEST(TiffTags, ADamagedImageFailsThoughItsTagIsOnlyUnknown) {
    ScratchDirectory dir;
    WriteTiff(dir / "plain.tif", VariedTiffPage(4, 3, 3, PHOTOMETRIC_RGB, 0, 7));
    WriteFile(dir / "damaged.tif",
              WithStripPastTheEnd(WithEntryNumberedZero(ReadFile(dir / "plain.tif"))));
    const ProgramResult result = RunRqSep({dir / "damaged.tif", dir / "out.png"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find("corrupt or truncated image"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("custom tag"), std::string::npos) << result.err;
    EXPECT_FALSE(FileExists(dir / "out.png"));
}

} // namespace
