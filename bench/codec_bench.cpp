// Where the time of a job goes, on a 24 Mpix photo-like image (smooth
// gradients under noise):
//   PNG/libpng, PNG/strips/N   libpng's own single-threaded encoder (zlib)
//                              at its defaults, against rq-sep's strips
//                              (libdeflate) on N threads
//   JPEG/encode, JPEG/encode/standard-tables  the photo encoded alone at
//                              quality 90, with Huffman tables made for it
//                              and with the standard ones
//   JPEG/serial, JPEG/overlapped  JPEG to JPEG, the decoder and encoder on
//                              the file's thread or each on their own
//   Share/RQ_SEP, Share/pass-through  the same overlapped JPEG job with the
//                              filter and with a module that changes nothing
//   PNG/inflate                the photo's PNG image data inflated alone,
//                              with ISA-L as the decoder does: its bound
//   PNG/decode                 the photo as a PNG, decoded alone
//   PNG/serial, PNG/overlapped  PNG to PNG, one helper thread for the strips
//   PNG-JPEG/serial, PNG-JPEG/overlapped  the PNG photo to JPEG
//   .../libpng                 the same with the PNG decoded by libpng
//                              alone, as before the fast path
//   Colour/keep, Colour/srgb   the overlapped JPEG job on the photo tagged
//                              Adobe RGB, toned as encoded and through
//                              lcms2's transform to sRGB, with a helper
//                              thread a core as rq-sep has
//   Isolation/JPEG|PNG/in-process|isolated  the overlapped jobs with the
//                              filter in this process and in one of its own
//   Isolation/PNG-column/...   the same on a PNG one pixel wide and 2^20
//                              tall, the photo's first pixels a row each:
//                              what isolation costs a row rather than a pixel
//   Shape/PNG|BMP|TIFF/square|column  the photo's first 4 Mpix as a PNG of
//                              2048 × 2048 and of 1 × 4194304, overlapped to
//                              each format: what a tall image pays by the row
//   Pages/TIFF/N               a TIFF of N pages of 3 × 2 pixels to TIFF:
//                              the pages a second at 1,000 and at 4,000
//                              match while a page's cost does not grow
//                              with the pages before it
// Each reports megapixels a second, and the encoders the bytes written.
#include "formats/image_source.h"
#include "formats/bmp/bmp_format.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/png/png_format.h"
#include "formats/tiff/tiff_format.h"
#include "formats/png/png_codec.h"
#include "run/pipeline/image_pipeline.h"
#include "run/module/module_box.h"
#include "run/module/module_host_protocol.h"
#include "formats/image_sink.h"
#include "files/open_file.h"
#include "photo_like.h"
#include "program_directory.h"
#include "formats/png/idat_inflater.h"
#include "formats/png/parallel_idat.h"
#include "threads/worker_pool.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

const int32_t Width = 6000, Height = 4000;
const size_t RowBytes = 3 * static_cast<size_t>(Width);

const std::vector<uint8_t> &Photo() {
    static const std::vector<uint8_t> pixels = PhotoLikePixels(Width, Height);
    return pixels;
}

const double PhotoPixels = Width * static_cast<double>(Height);
const int32_t ColumnHeight = 1 << 20;

// bytes: what a PNG encoder wrote; 0 for a whole job, which writes nowhere
void Report(benchmark::State &state, long bytes, double pixels = PhotoPixels) {
    state.counters["Mpix/s"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    if (bytes)
        state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void Libpng(benchmark::State &state) {
    const std::vector<uint8_t> &photo = Photo();
    long bytes = 0;
    for (auto _ : state) {
        FILE *out = std::tmpfile();
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, out);
        png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < Height; ++y)
            png_write_row(png, photo.data() + RowBytes * static_cast<size_t>(y));
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        bytes = std::ftell(out);
        std::fclose(out);
    }
    Report(state, bytes);
}

// The image data alone, through rq-sep's strips on a pool of threads, at
// rq-sep's default level.
void Strips(benchmark::State &state) {
    const std::vector<uint8_t> &photo = Photo();
    WorkerPool pool(static_cast<size_t>(state.range(0)));
    long bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        ParallelIdat idat(RowBytes, 3, Height, EncodeSettings{}.pngCompression, pool,
                          [&](const uint8_t *, size_t length) {
                              bytes += static_cast<long>(length);
                              return std::optional<Failure>();
                          });
        for (int32_t y = 0; y < Height; ++y)
            idat.AddRow(photo.data() + RowBytes * static_cast<size_t>(y));
        idat.Finish();
    }
    Report(state, bytes);
}

// A matrix-shaper Adobe RGB (1998), as lcms2 builds it.
std::vector<uint8_t> AdobeRgbProfile() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 563.0 / 256);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

// The photo written in format, in memory, with metadata; or its first
// pixels in rows of width pixels, height of them.
std::vector<uint8_t> PhotoAs(const ImageFormat &format,
                             const ImageMetadata &metadata = ImageMetadata{}, int32_t width = Width,
                             int32_t height = Height) {
    return PhotoLikeFile(format, Photo(), width, height, metadata);
}

const std::vector<uint8_t> &PhotoJpeg() {
    static const std::vector<uint8_t> jpeg = PhotoAs(JpegFormat);
    return jpeg;
}

const std::vector<uint8_t> &PhotoPng() {
    static const std::vector<uint8_t> png = PhotoAs(PngFormat);
    return png;
}

const std::vector<uint8_t> &ColumnPng() {
    static const std::vector<uint8_t> png = PhotoAs(PngFormat, ImageMetadata{}, 1, ColumnHeight);
    return png;
}

const std::vector<uint8_t> &AdobeRgbPhotoJpeg() {
    static const std::vector<uint8_t> jpeg = [] {
        ImageMetadata metadata;
        metadata.iccProfile = AdobeRgbProfile();
        return PhotoAs(JpegFormat, metadata);
    }();
    return jpeg;
}

const PluginModule &Module(const std::string &name, bool isolated = false) {
    static std::map<std::pair<std::string, bool>, std::unique_ptr<PluginModule>> loaded;
    std::unique_ptr<PluginModule> &module = loaded[{name, isolated}];
    if (!module) {
        module = std::make_unique<PluginModule>();
        std::string error, path = ProgramDirectory() + name;
        if (!(isolated ? module->LoadIsolated(path, 60000, {}, &error)
                       : module->Load(path, &error))) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
    }
    return *module;
}

// photo (of pixels pixels), in input's format, to format through module,
// with steps, the run having helpers threads.
void RunJob(benchmark::State &state, const ImageFormat &input, const ImageFormat &format,
            const std::vector<uint8_t> &photo, const PluginModule &module, bool overlapped,
            const PixelSteps &steps, size_t helpers, double pixels = PhotoPixels) {
    for (auto _ : state) {
        OpenFile in(fmemopen(const_cast<uint8_t *>(photo.data()), photo.size(), "rb"));
        // a format that reads back what it wrote needs a file; the others write nowhere
        OpenFile output(format.mustSeek ? std::tmpfile() : std::fopen("/dev/null", "wb"));
        Failure failure{HostError::CannotOpen, ""};
        std::unique_ptr<ImageSource> source =
            input.openSource(in.get(), DecodeLimits{uint64_t{1} << 28}, &failure);
        RunContext run(uint64_t{1} << 30, helpers);
        run.overlapStages = overlapped;
        const FileEvents events;
        ImagePipeline pipeline(run, module, events);
        if (!source || pipeline.Prepare(std::move(source), format, steps) ||
            pipeline.Run(output.get(), EncodeSettings{})) {
            state.SkipWithError("the job failed");
            return;
        }
    }
    Report(state, 0, pixels);
}

// The photo in format to format again, through module.
void Job(benchmark::State &state, const ImageFormat *format, const char *module, bool overlapped) {
    RunJob(state, *format, *format, format == &PngFormat ? PhotoPng() : PhotoJpeg(), Module(module),
           overlapped, {}, 1);
}

// The same overlapped, with our module in this process or in one of its own.
void IsolationJob(benchmark::State &state, const ImageFormat *format, bool isolated) {
    RunJob(state, *format, *format, format == &PngFormat ? PhotoPng() : PhotoJpeg(),
           Module("RQ_SEP.so", isolated), true, {}, 1);
}

void ColumnIsolationJob(benchmark::State &state, bool isolated) {
    RunJob(state, PngFormat, PngFormat, ColumnPng(), Module("RQ_SEP.so", isolated), true, {}, 1,
           ColumnHeight);
}

const ImageFormat &LibpngPngFormat() {
    static const ImageFormat format = [] {
        ImageFormat libpng = PngFormat;
        libpng.openSource = OpenLibpngSource;
        return libpng;
    }();
    return format;
}

// The PNG photo, decoded by decoder, to output.
void PngJob(benchmark::State &state, const ImageFormat *decoder, const ImageFormat *output,
            bool overlapped) {
    RunJob(state, *decoder, *output, PhotoPng(), Module("RQ_SEP.so"), overlapped, {}, 1);
}

void ColourJob(benchmark::State &state, bool toSrgb) {
    PixelSteps steps;
    steps.toSrgb = toSrgb;
    RunJob(state, JpegFormat, JpegFormat, AdobeRgbPhotoJpeg(), Module("RQ_SEP.so"), true, steps,
           std::max(1u, std::thread::hardware_concurrency()));
}

// The same pixels as a square and as a column one pixel wide, the PNG of
// each to output, with a helper thread a core as rq-sep has.
void ShapeJob(benchmark::State &state, const ImageFormat *output, bool column) {
    constexpr int32_t Side = 2048;
    static const std::vector<uint8_t> square = PhotoAs(PngFormat, ImageMetadata{}, Side, Side),
                                      tall = PhotoAs(PngFormat, ImageMetadata{}, 1, Side * Side);
    RunJob(state, PngFormat, *output, column ? tall : square, Module("RQ_SEP.so"), true, {},
           std::max(1u, std::thread::hardware_concurrency()), Side * double{Side});
}

void JpegEncode(benchmark::State &state, bool optimize) {
    EncodeSettings settings;
    settings.jpegOptimize = optimize;
    long bytes = 0;
    for (auto _ : state)
        bytes = static_cast<long>(
            PhotoLikeFile(JpegFormat, Photo(), Width, Height, ImageMetadata{}, settings).size());
    Report(state, bytes);
}

void PngInflate(benchmark::State &state) {
    const std::vector<uint8_t> &png = PhotoPng();
    // the first IDAT: past the signature, each chunk a length, a type, its data and a CRC
    size_t at = 8;
    auto length = [&] {
        return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 |
               png[at + 3];
    };
    while (std::memcmp(png.data() + at + 4, "IDAT", 4) != 0)
        at += 12 + length();
    const uint32_t idatLength = length();
    std::vector<uint8_t> strip(1u << 20);
    const size_t filtered = (RowBytes + 1) * Height;
    for (auto _ : state) {
        OpenFile input(fmemopen(const_cast<uint8_t *>(png.data()), png.size(), "rb"));
        std::fseek(input.get(), static_cast<long>(at + 10), SEEK_SET);
        IdatInflater inflater(input.get(), idatLength, png.data() + at + 8);
        for (size_t done = 0; done < filtered; done += strip.size())
            if (!inflater.Inflate(strip.data(), std::min(strip.size(), filtered - done))) {
                state.SkipWithError("the inflating failed");
                return;
            }
    }
    Report(state, 0);
}

void PngDecode(benchmark::State &state, const ImageFormat *format) {
    const std::vector<uint8_t> &png = PhotoPng();
    std::vector<uint8_t> row(RowBytes);
    for (auto _ : state) {
        OpenFile input(fmemopen(const_cast<uint8_t *>(png.data()), png.size(), "rb"));
        Failure failure{HostError::CannotOpen, ""};
        std::unique_ptr<ImageSource> source =
            format->openSource(input.get(), DecodeLimits{uint64_t{1} << 28}, &failure);
        bool failed = !source || source->Start(uint64_t{1} << 30);
        for (int32_t y = 0; !failed && y < Height; ++y)
            failed = source->ReadRow(row.data()).has_value();
        if (failed || source->Finish()) {
            state.SkipWithError("the decoding failed");
            return;
        }
    }
    Report(state, 0);
}

// pages pages of 3 x 2 pixels, each a directory of its own.
std::vector<uint8_t> SmallPagesTiff(int pages) {
    const ImageShape shape{3, 2, 3};
    const ImageMetadata metadata;
    OpenFile file(std::tmpfile()); // libtiff links each page by reading back the one before
    Failure failure{HostError::CannotWrite, ""};
    std::vector<std::string> warnings;
    WorkerPool pool(0);
    std::unique_ptr<ImageSink> sink = TiffFormat.openSink(
        file.get(), shape, metadata, EncodeSettings{}, pool, &warnings, &failure);
    const std::vector<uint8_t> row(9, 128);
    for (int page = 0; sink && page < pages; ++page) {
        if (page > 0)
            sink->NextPage(shape, metadata);
        for (int32_t y = 0; y < shape.height; ++y)
            sink->WriteRow(row.data());
    }
    if (sink)
        sink->Finish(metadata);
    sink.reset();
    std::fseek(file.get(), 0, SEEK_END);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file.get())));
    std::rewind(file.get());
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        bytes.clear();
    return bytes;
}

void PagesJob(benchmark::State &state) {
    const int pages = static_cast<int>(state.range(0));
    const std::vector<uint8_t> tiff = SmallPagesTiff(pages);
    const PluginModule &module = Module("RQ_SEP.so");
    for (auto _ : state) {
        OpenFile in(fmemopen(const_cast<uint8_t *>(tiff.data()), tiff.size(), "rb"));
        OpenFile output(std::tmpfile());
        Failure failure{HostError::CannotOpen, ""};
        std::unique_ptr<ImageSource> source =
            TiffFormat.openSource(in.get(), DecodeLimits{uint64_t{1} << 28}, &failure);
        RunContext run(uint64_t{1} << 30, 1);
        const FileEvents events;
        ImagePipeline pipeline(run, module, events);
        if (!source || source->Pages() != pages ||
            pipeline.Prepare(std::move(source), TiffFormat, {}, pages) ||
            pipeline.Run(output.get(), EncodeSettings{})) {
            state.SkipWithError("the job failed");
            return;
        }
    }
    state.counters["pages"] = benchmark::Counter(static_cast<double>(pages),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

int main(int argc, char **argv) {
    // the isolated jobs' module runs in this program started again
    if (argc > 1 && std::strcmp(argv[1], ModuleHostArgument) == 0)
        return RunModuleBox(argc, argv);
    const long cores = std::max(1u, std::thread::hardware_concurrency());
    benchmark::RegisterBenchmark("PNG/libpng", Libpng)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PNG/strips", Strips)
        ->Arg(1)
        ->Arg(cores)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("JPEG/encode", JpegEncode, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("JPEG/encode/standard-tables", JpegEncode, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("JPEG/serial", Job, &JpegFormat, "RQ_SEP.so", false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("JPEG/overlapped", Job, &JpegFormat, "RQ_SEP.so", true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Share/RQ_SEP", Job, &JpegFormat, "RQ_SEP.so", true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Share/pass-through", Job, &JpegFormat,
                                 "tests/plugins/passes_rows_through.so", true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PNG/inflate", PngInflate)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    const struct {
        const char *suffix;
        const ImageFormat *png;
    } decoders[] = {{"", &PngFormat}, {"/libpng", &LibpngPngFormat()}};
    for (const auto &decoder : decoders) {
        const std::string suffix = decoder.suffix;
        benchmark::RegisterBenchmark(("PNG/decode" + suffix).c_str(), PngDecode, decoder.png)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (const bool overlapped : {false, true}) {
            const std::string stages = overlapped ? "/overlapped" : "/serial";
            benchmark::RegisterBenchmark(("PNG" + stages + suffix).c_str(), PngJob, decoder.png,
                                         &PngFormat, overlapped)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("PNG-JPEG" + stages + suffix).c_str(), PngJob,
                                         decoder.png, &JpegFormat, overlapped)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RegisterBenchmark("Colour/keep", ColourJob, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Colour/srgb", ColourJob, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const auto &[kind, format] :
         {std::pair{"JPEG", &JpegFormat}, std::pair{"PNG", &PngFormat}})
        for (const bool isolated : {false, true}) {
            const std::string name =
                std::string("Isolation/") + kind + (isolated ? "/isolated" : "/in-process");
            benchmark::RegisterBenchmark(name.c_str(), IsolationJob, format, isolated)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    for (const auto &[kind, format] : {std::pair{"PNG", &PngFormat}, std::pair{"BMP", &BmpFormat},
                                       std::pair{"TIFF", &TiffFormat}})
        for (const bool column : {false, true}) {
            const std::string name =
                std::string("Shape/") + kind + (column ? "/column" : "/square");
            benchmark::RegisterBenchmark(name.c_str(), ShapeJob, format, column)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    for (const bool isolated : {false, true})
        benchmark::RegisterBenchmark(isolated ? "Isolation/PNG-column/isolated"
                                              : "Isolation/PNG-column/in-process",
                                     ColumnIsolationJob, isolated)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("Pages/TIFF", PagesJob)
        ->Arg(1000)
        ->Arg(4000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
