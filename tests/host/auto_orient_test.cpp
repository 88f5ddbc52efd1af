// --auto-orient: each of EXIF's eight orientations turned upright, the
// orientation then written as 1, from JPEG's APP1, PNG's eXIf and WebP's
// EXIF chunk alike;
// the turn holds the image whole, within --max-memory.
#include "expected_sepia.h"
#include "format_files.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A TIFF structure whose IFD0 holds a camera make and then the
// orientation, in either byte order.
std::vector<uint8_t> ExifWithOrientation(uint16_t orientation, bool bigEndian) {
    // Bytes are picked by shifts, so the result doesn't depend on the byte order of the machine
    // running the test.
    auto u16 = [&](uint16_t v) {
        return bigEndian ? std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)}
                         : std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
    };
    // Each half already comes from u16 in the right order, so only the order of the halves is
    // chosen here: 8 becomes 00 00 00 08 when big-endian and 08 00 00 00 otherwise.
    auto u32 = [&](uint32_t v) {
        std::vector<uint8_t> high = u16(uint16_t(v >> 16)), low = u16(uint16_t(v));
        std::vector<uint8_t> bytes = bigEndian ? high : low;
        const std::vector<uint8_t> &rest = bigEndian ? low : high;
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    std::vector<uint8_t> exif = {uint8_t(bigEndian ? 'M' : 'I'), uint8_t(bigEndian ? 'M' : 'I')};
    // After the byte-order mark come 42 and the offset 8, where IFD0 starts right behind the
    // header. It has two entries of 12 bytes: tag 0x010F, four ASCII bytes that fit in the entry
    // itself, and tag 0x0112, one SHORT padded to four bytes by the zero after it. The last zero
    // says that no other IFD follows.
    for (const std::vector<uint8_t> &part : {u16(42),
                                             u32(8),
                                             u16(2),
                                             u16(0x010F),
                                             u16(2),
                                             u32(4),
                                             {'R', 'Q', 'S', 0},
                                             u16(0x0112),
                                             u16(3),
                                             u32(1),
                                             u16(orientation),
                                             u16(0),
                                             u32(0)})
        exif.insert(exif.end(), part.begin(), part.end());
    return exif;
}

// Pairs a writer with the reader for the same format, so that one loop can drive them all.
struct InputCase {
    const char *name, *extension;
    // writes pixels of 5 x 3 with the EXIF given, and reads them back
    std::function<void(const std::string &, const std::vector<uint8_t> &)> write;
    // Must fill in exif as well as the pixels, since the tests compare both.
    std::function<Decoded(const std::string &)> read;
};

constexpr uint32_t Width = 5, Height = 3; // no turn or mirror of it is itself

// The order matters: a test below takes Inputs[1] as the PNG case.
const InputCase Inputs[] = {
    {"JPEG", ".jpg",
     [](const std::string &path, const std::vector<uint8_t> &exif) {
         WriteJpeg(path, Width, Height, VariedBytes(3 * Width * Height, 7), {}, exif);
     },
     ReadJpeg},
    {"PNG", ".png",
     [](const std::string &path, const std::vector<uint8_t> &exif) {
         PngLayout layout = VariedRgbPng(Width, Height, 7);
         layout.exif = exif;
         WritePng(path, layout);
     },
     ReadPng},
    {"WebP", ".webp",
     [](const std::string &path, const std::vector<uint8_t> &exif) {
         // The WebP writer is given four bytes a pixel, so the 45 colour bytes grow to 60, each
         // pixel with an opaque alpha of 255.
         std::vector<uint8_t> bgra;
         const std::vector<uint8_t> bgr = VariedBytes(3 * Width * Height, 7);
         for (size_t i = 0; i < bgr.size(); i += 3)
             bgra.insert(bgra.end(), {bgr[i], bgr[i + 1], bgr[i + 2], 255});
         WriteWebp(path, Width, Height, bgra, true, exif);
     },
     [](const std::string &path) {
         Decoded image;
         int width = 0, height = 0;
         const std::vector<uint8_t> bgra = ReadWebpPixels(path, &width, &height);
         image.width = static_cast<uint32_t>(width);
         image.height = static_cast<uint32_t>(height);
         // The alpha added on writing is dropped again, so that the pixels compare with
         // three-channel sepia.
         image.channels = 3;
         for (size_t i = 0; i < bgra.size(); i += 4)
             image.pixels.insert(image.pixels.end(), {bgra[i], bgra[i + 1], bgra[i + 2]});
         image.exif = WebpExif(path);
         return image;
     }},
};

TEST(AutoOrient, TurnsEachOrientationUprightAndSaysSo) {
    ScratchDirectory dir;
    for (const InputCase &input : Inputs)
        for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
            // Odd orientations are little-endian and even ones big-endian, so each format meets
            // both byte orders without doubling the runs.
            const bool bigEndian = orientation % 2 == 0;
            const std::string in = dir / (std::string("in") + input.extension);
            // For PNG this is out.png again, and the second run simply writes the same result over
            // the first.
            const std::string same = dir / (std::string("out") + input.extension);
            input.write(in, ExifWithOrientation(orientation, bigEndian));
            const std::string context =
                std::string(input.name) + ", orientation " + std::to_string(orientation);

            // into PNG, whose pixels are exact, and into the input's own
            // format, whose EXIF is the input's record, copied
            const std::pair<std::string, std::function<Decoded(const std::string &)>> outputs[] = {
                {dir / "out.png", ReadPng}, {same, input.read}};
            for (const auto &[out, read] : outputs) {
                ProgramResult result = RunRqSep({"--auto-orient", in, out});
                ASSERT_EQ(result.exitStatus, 0) << context << ": " << result.err;
                // The whole record is compared: only the orientation may change, while the camera
                // make and the byte order must survive.
                EXPECT_EQ(read(out).exif, ExifWithOrientation(1, bigEndian)) << context;
            }
            // The expected picture starts from the input as decoded, not from the bytes given to
            // the writer, so what JPEG loses on writing is on both sides of the comparison. The
            // turn comes first, then the sepia.
            const Decoded shown = Shown(input.read(in), orientation);
            const Decoded out = ReadPng(dir / "out.png");
            // With equal widths and equally many pixel bytes the heights agree too, so they need
            // no check of their own.
            EXPECT_EQ(out.width, shown.width) << context;
            EXPECT_EQ(out.pixels, Sepia(shown.pixels, 3)) << context;
        }
}

TEST(AutoOrient, WithoutItThePixelsStayAsStoredAndTheOrientationIsCarried) {
    ScratchDirectory dir;
    // Orientation 6 is a quarter turn, so an unwanted turn would change the width from 5 to 3.
    const std::vector<uint8_t> exif = ExifWithOrientation(6, true);
    Inputs[1].write(dir / "in.png", exif);
    ASSERT_EQ(RunRqSep({dir / "in.png", dir / "out.png"}).exitStatus, 0);
    const Decoded in = ReadPng(dir / "in.png"), out = ReadPng(dir / "out.png");
    EXPECT_TRUE(IsSepiaOf(out, in));
    EXPECT_EQ(out.exif, exif);
}

// 2048 x 1024 colour pixels are 6 MiB held whole, where streaming needs a
// few rows; an upright image is streamed as ever.
TEST(AutoOrient, HoldsTheImageWithinTheMemoryBudget) {
    ScratchDirectory dir;
    // 2048 x 1024 x 3 is 6,291,456 bytes, exactly 6 MiB: over the 4M budget and under the 7M one.
    PngLayout layout = VariedRgbPng(2048, 1024, 3);
    layout.exif = ExifWithOrientation(6, false);
    WritePng(dir / "turned.png", layout);
    layout.exif = ExifWithOrientation(1, false);
    WritePng(dir / "upright.png", layout);

    ProgramResult refused =
        RunRqSep({"--auto-orient", "--max-memory", "4M", dir / "turned.png", dir / "out.png"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("turned.png: out of memory: needs 6 MiB, more than --max-memory 4M"),
              std::string::npos)
        << refused.err;
    // Each run lifts one cause of the refusal: no turn asked for, no turn needed, or enough
    // memory. The turned run has to stay last, because the width checked below is read from the
    // out.png it leaves.
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"--max-memory", "4M", dir / "turned.png", dir / "out.png"},
          {"--auto-orient", "--max-memory", "4M", dir / "upright.png", dir / "out.png"},
          {"--auto-orient", "--max-memory", "7M", dir / "turned.png", dir / "out.png"}}) {
        ProgramResult result = RunRqSep(arguments);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
    // The stored height has become the width; either of the two earlier runs would have left 2048.
    EXPECT_EQ(ReadPng(dir / "out.png").width, 1024u);
}

} // namespace
