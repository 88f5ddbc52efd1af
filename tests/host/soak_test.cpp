// Five hundred small files through one run with more workers than cores,
// a fifth of them damaged: the good ones all written and exact, the
// damaged ones each named, no crash, nothing half-written left behind.
#include "damaged_files.h"
#include "image_files.h"
#include "run_program.h"
#include "sepia_closed_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <thread>

namespace {

struct SoakFile {
    std::string name;
    bool png, damaged;
    Decoded input; // of the good ones
};

// Needs a PNG of more than 33 bytes or a JPEG of at least one, as the sizes serve as divisors. A
// JPEG draws from the first two kinds of damage; a PNG may also get the third.
std::vector<uint8_t> Damaged(const std::vector<uint8_t> &bytes, bool png, std::mt19937 &random) {
    const size_t size = bytes.size();
    switch (random() % (png ? 3 : 2)) {
    case 0:
        return Cut(bytes, random() % size); // anywhere, down to nothing
    case 1:
        // The PNG width falls between 50000 and 99999; the JPEG height between 60000 and 64999,
        // which still fits 16 bits.
        return png ? WithPngSize(bytes, 50000 + static_cast<uint32_t>(random() % 50000), 50000)
                   : WithJpegSize(bytes, 65000, static_cast<uint16_t>(60000 + random() % 5000));
    default: // past the header, in the chunks whose CRC covers them
        // A PNG's signature takes 8 bytes and its IHDR chunk 25, so the offsets run from 33 to
        // size - 1.
        return Flipped(bytes, 33 + random() % (size - 33), 1 + random() % 8);
    }
}

// The fixed seed makes the random sizes repeatable. Every fourth file is a JPEG and every fifth is
// damaged; as 4 and 5 share no factor, both formats get damaged: of 500 files, 25 JPEGs, the first
// being file15.jpg, and 75 PNGs.
std::vector<SoakFile> MakeFiles(const ScratchDirectory &dir, int count) {
    std::mt19937 random(2026);
    std::vector<SoakFile> files;
    for (int i = 0; i < count; ++i) {
        const bool png = i % 4 != 3;
        const uint32_t width = 1 + static_cast<uint32_t>(random() % 40),
                       height = 1 + static_cast<uint32_t>(random() % 30);
        SoakFile file{"file" + std::to_string(i) + (png ? ".png" : ".jpg"), png, i % 5 == 0, {}};
        const std::string path = dir / file.name;
        if (png)
            WritePng(path, VariedRgbPng(width, height, i));
        else
            WriteJpeg(path, width, height, VariedBytes(3 * width * height, i));
        // A good file is decoded back from disk, so for a JPEG the input holds what the lossy
        // encoding kept, not the bytes it was made from.
        if (file.damaged)
            WriteFile(path, Damaged(ReadFile(path), png, random));
        else
            file.input = png ? ReadPng(path) : ReadJpeg(path);
        files.push_back(std::move(file));
    }
    return files;
}

// The slash and the colon hold the match to a whole last path component followed by a message, so
// a longer name that merely contains this one does not count.
bool NamedAlone(const std::string &err, const std::string &name) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.find("/" + name + ": ") != std::string::npos)
            return true;
    return false;
}

TEST(Soak, FiveHundredFilesAFifthDamagedWithMoreWorkersThanCores) {
    ScratchDirectory in, out;
    std::vector<SoakFile> files = MakeFiles(in, 500);
    // hardware_concurrency may return 0, hence the floor of 1: 8 cores give 17 workers, an unknown
    // count gives 3.
    const unsigned workers = 2 * std::max(1u, std::thread::hardware_concurrency()) + 1;
    std::vector<std::string> arguments = {"-q", "-j", std::to_string(workers), "-o", out.Path()};
    for (const SoakFile &file : files)
        arguments.push_back(in / file.name);

    ProgramResult result = RunRqSep(arguments);
    ASSERT_EQ(result.exitStatus, 1) << "a crash or a wrong status: " << result.err;

    std::vector<std::string> written;
    for (const SoakFile &file : files) {
        // A damaged name is left out of written, so an output made for it fails the comparison of
        // entries at the end.
        if (file.damaged) {
            EXPECT_TRUE(NamedAlone(result.err, file.name)) << file.name << " was not named";
            continue;
        }
        EXPECT_FALSE(NamedAlone(result.err, file.name)) << file.name << ": " << result.err;
        written.push_back(file.name);
        if (!FileExists(out / file.name)) {
            ADD_FAILURE() << file.name << " was not written";
            continue;
        }
        Decoded output = file.png ? ReadPng(out / file.name) : ReadJpeg(out / file.name);
        ASSERT_EQ(output.width, file.input.width) << file.name;
        ASSERT_EQ(output.height, file.input.height) << file.name;
        if (!file.png)
            continue; // JPEG output is lossy; its size is what can be checked
        for (size_t p = 0; p < output.pixels.size() / 3; ++p) {
            const uint8_t *original = &file.input.pixels[3 * p];
            ASSERT_EQ(
                (Bgr{output.pixels[3 * p], output.pixels[3 * p + 1], output.pixels[3 * p + 2]}),
                ClosedFormSepia({original[0], original[1], original[2]}))
                << file.name << " pixel " << p;
        }
    }
    // Entries() sorts names as strings, which puts file10.png before file2.png, so the names
    // gathered in numeric order must be sorted alike.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(out.Entries(), written) << "missing outputs, partial ones or temporaries left";
}

} // namespace
