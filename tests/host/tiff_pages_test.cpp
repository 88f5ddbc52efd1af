// A TIFF of many pages costs in proportion to its pages, read and written:
// each directory is read from the one before and linked after the one
// before, never found by walking the chain from the file's start. Counted
// in the seeks a stream of the file's bytes sees.
#include "expected_sepia.h"
#include "format_files.h"
#include "formats/image_metadata.h"
#include "formats/image_sink.h"
#include "formats/image_source.h"
#include "formats/tiff/tiff_codec.h"
#include "formats/tiff/tiff_format.h"
#include "image_files.h"
#include "run/pipeline/image_pipeline.h"
#include "run_program.h"
#include "threads/worker_pool.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr int Pages = 300;
// What a page may cost, in seeks: reading its directory takes about 4,
// writing and linking it with its strip about 17. Walking the chain would
// take one or two for every page before.
constexpr size_t SeeksPerPage = 40;

// A file's bytes in memory behind a stdio stream, counting its seeks.
class CountingStream {
public:
    explicit CountingStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
        cookie_io_functions_t io{Read, Write, Seek, nullptr};
        stream_ = fopencookie(this, "w+", io);
    }
    ~CountingStream() { std::fclose(stream_); }
    CountingStream(const CountingStream &) = delete;
    CountingStream &operator=(const CountingStream &) = delete;

    FILE *Stream() const { return stream_; }
    size_t Seeks() const { return seeks_; }

private:
    static ssize_t Read(void *self, char *to, size_t size) {
        auto &stream = *static_cast<CountingStream *>(self);
        const size_t count =
            std::min(size, stream.bytes_.size() - std::min(stream.at_, stream.bytes_.size()));
        std::memcpy(to, stream.bytes_.data() + stream.at_, count);
        stream.at_ += count;
        return static_cast<ssize_t>(count);
    }
    static ssize_t Write(void *self, const char *from, size_t size) {
        auto &stream = *static_cast<CountingStream *>(self);
        if (stream.bytes_.size() < stream.at_ + size)
            stream.bytes_.resize(stream.at_ + size);
        std::memcpy(stream.bytes_.data() + stream.at_, from, size);
        stream.at_ += size;
        return static_cast<ssize_t>(size);
    }
    static int Seek(void *self, off64_t *offset, int whence) {
        auto &stream = *static_cast<CountingStream *>(self);
        ++stream.seeks_;
        const off64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<off64_t>(stream.at_)
                                                  : static_cast<off64_t>(stream.bytes_.size());
        if (base + *offset < 0)
            return -1;
        stream.at_ = static_cast<size_t>(*offset = base + *offset);
        return 0;
    }

    std::vector<uint8_t> bytes_;
    size_t at_ = 0, seeks_ = 0;
    FILE *stream_ = nullptr;
};

std::vector<TiffLayout> SmallPages() {
    std::vector<TiffLayout> pages;
    for (int page = 0; page < Pages; ++page)
        pages.push_back(VariedTiffPage(3, 2, 3, PHOTOMETRIC_RGB, 0, static_cast<unsigned>(page)));
    return pages;
}

TEST(TiffPages, EachPageIsReadFromTheOneBefore) {
    ScratchDirectory dir;
    WriteTiffPages(dir / "pages.tif", SmallPages());
    CountingStream file(ReadFile(dir / "pages.tif"));
    Failure failure{HostError::CannotOpen, ""};
    std::unique_ptr<ImageSource> source =
        OpenTiffSource(file.Stream(), DecodeLimits{1u << 20}, &failure);
    ASSERT_TRUE(source) << failure.Message();
    ASSERT_EQ(source->Pages(), Pages);
    const size_t opened = file.Seeks();
    for (int page = 1; page <= Pages; ++page) {
        ASSERT_EQ(source->TurnTo(page), std::nullopt) << page;
        ASSERT_EQ(source->Width(), 3) << page;
    }
    EXPECT_LT(file.Seeks() - opened, SeeksPerPage * Pages);
}

TEST(TiffPages, EachPageIsLinkedAfterTheOneBefore) {
    CountingStream file({});
    WorkerPool pool(0);
    const ImageShape shape{3, 2, 3};
    const ImageMetadata metadata;
    std::vector<std::string> warnings;
    Failure failure{HostError::CannotWrite, ""};
    std::unique_ptr<ImageSink> sink =
        OpenTiffSink(file.Stream(), shape, metadata, {}, pool, &warnings, &failure);
    ASSERT_TRUE(sink) << failure.Message();
    const uint8_t row[9] = {};
    for (int page = 1; page <= Pages; ++page) {
        if (page > 1) {
            ASSERT_EQ(sink->NextPage(shape, metadata), std::nullopt) << page;
        }
        for (int y = 0; y < shape.height; ++y)
            ASSERT_EQ(sink->WriteRow(row), std::nullopt) << page;
    }
    ASSERT_EQ(sink->Finish(metadata), std::nullopt);
    EXPECT_LT(file.Seeks(), SeeksPerPage * Pages);
}

TEST(TiffPages, ManyPagesAreEachToned) {
    ScratchDirectory dir;
    const std::vector<TiffLayout> pages = SmallPages();
    WriteTiffPages(dir / "pages.tif", pages);
    const ProgramResult result = RunRqSep({dir / "pages.tif", dir / "toned.tif"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    for (int page : {0, 1, Pages / 2, Pages - 1}) {
        int channels = 0, inChannels = 0;
        const std::vector<uint8_t> in = ReadTiffPixels(dir / "pages.tif", &inChannels, page);
        EXPECT_EQ(ReadTiffPixels(dir / "toned.tif", &channels, page), Sepia(in, inChannels))
            << "page " << page;
    }
    TIFF *toned = TIFFOpen((dir / "toned.tif").c_str(), "r");
    ASSERT_TRUE(toned);
    EXPECT_EQ(TIFFNumberOfDirectories(toned), Pages);
    TIFFClose(toned);
}

// --max-pixels holds the pages toned into one file to the cap together, as
// one page of all their pixels would be, and each page alone; a file over
// it is refused before anything is written. With --page only that page
// counts.
TEST(TiffPages, TheCapIsOnThePagesTonedTogether) {
    constexpr const char *Cap = "20";
    const struct {
        const char *name;
        std::vector<uint32_t> sides; // of each square page
        int page;                    // --page, or 0 for all
        const char *refused;         // "" when toned
    } cases[] = {
        {"under.tif", {2, 2, 2}, 0, ""},
        {"at the cap.tif", {4, 2}, 0, ""},
        {"over together.tif",
         {4, 4, 4},
         0,
         "image too large: its 3 pages hold 48 pixels together, over the cap of 20 pixels"},
        {"one page over.tif", {4, 5, 4}, 0, "image too large: 5 x 5 is over the cap of 20 pixels"},
        {"page of over together.tif", {4, 4, 4}, 2, ""},
        {"last page of over together.tif", {2, 3, 4}, 3, ""},
    };
    for (const auto &c : cases) {
        ScratchDirectory dir;
        std::vector<TiffLayout> pages;
        for (uint32_t side : c.sides)
            pages.push_back(VariedTiffPage(side, side, 3, PHOTOMETRIC_RGB, 0,
                                           static_cast<unsigned>(pages.size() + 1)));
        const std::string input = dir / c.name, output = dir / "toned.tif";
        WriteTiffPages(input, pages);
        std::vector<std::string> arguments = {"--max-pixels", Cap};
        if (c.page > 0)
            arguments.insert(arguments.end(), {"--page", std::to_string(c.page)});
        arguments.insert(arguments.end(), {input, output});
        const ProgramResult result = RunRqSep(arguments);
        if (*c.refused) {
            EXPECT_EQ(result.exitStatus, 1) << c.name;
            EXPECT_EQ(result.err, "rq-sep: " + input + ": " + c.refused + "\n");
            EXPECT_FALSE(FileExists(output)) << c.name;
            continue;
        }
        ASSERT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        std::vector<int> toned; // the input's pages (from 0) in the output, in order
        for (int page = 0; page < static_cast<int>(c.sides.size()); ++page)
            if (c.page == 0 || page == c.page - 1)
                toned.push_back(page);
        TIFF *written = TIFFOpen(output.c_str(), "r");
        ASSERT_TRUE(written) << c.name;
        EXPECT_EQ(TIFFNumberOfDirectories(written), toned.size()) << c.name;
        TIFFClose(written);
        for (size_t page = 0; page < toned.size(); ++page) {
            int channels = 0, inChannels = 0;
            const std::vector<uint8_t> in = ReadTiffPixels(input, &inChannels, toned[page]);
            EXPECT_EQ(ReadTiffPixels(output, &channels, static_cast<int>(page)),
                      Sepia(in, inChannels))
                << c.name << ", page " << toned[page] + 1;
        }
    }
}

// Pages as a lying header could claim them, each as large as a side of 31
// bits allows: read no further than their headers.
class HugePages final : public ImageSource {
public:
    explicit HugePages(int pages) { pages_ = pages, width_ = height_ = INT32_MAX; }
    uint64_t WholeImageBytes() const override { return 0; }
    std::optional<Failure> Start(uint64_t) override { return std::nullopt; }
    std::optional<Failure> ReadRow(uint8_t *) override { return std::nullopt; }
    std::optional<Failure> Finish() override { return std::nullopt; }
};

// Five such pages hold more pixels than 64 bits count: their total must
// not come round to a small number under a cap of nearly as many.
TEST(TiffPages, PagesPastWhat64BitsCountAreOverAnyCap) {
    constexpr int HugeCount = 5;
    RunContext run(1u << 30, 1);
    const PluginModule module; // Prepare tones nothing
    const FileEvents events;
    ImagePipeline pipeline(run, module, events);
    const std::optional<Failure> failed = pipeline.Prepare(
        std::make_unique<HugePages>(HugeCount), TiffFormat, {}, HugeCount, UINT64_MAX - 1);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, HostError::ImageTooLarge) << failed->Message();
}

} // namespace
