// rq-sep among other tools: standard input and output, the output format
// by --format, input lists from files and pipes, and outputs that must not
// replace inputs or existing files unless asked.
#include "expected_sepia.h"
#include "format_files.h"
#include "image_files.h"
#include "output_paths.h"
#include "program_directory.h"
#include "run_program.h"
#include "sepia_closed_form.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace {

// A PNG's signature is 8 bytes with P second, after 0x89; a file of the signature alone does not
// pass.
bool IsPng(const std::vector<uint8_t> &bytes) { return bytes.size() > 8 && bytes[1] == 'P'; }
// FF D8 is the marker that starts a JPEG stream.
bool IsJpeg(const std::vector<uint8_t> &bytes) {
    return bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// One run with a pipe at either end or at both. The two pipe flags must agree with the dashes in
// arguments: they tell the test where to feed the image in and where to collect the result.
struct PipeCase {
    const char *name;
    std::vector<std::string> arguments; // "IN" and "OUT" stand for the files
    bool pipedInput, toStandardOutput;
    bool png; // the output's format
};

// Standard input may be a pipe, which cannot be rewound after the format is
// sniffed; standard output gets the input's format unless --format says.
TEST(Pipes, StandardInputAndOutputCarryTheImage) {
    // The case writing OUT.jpe passes no --format, so its JPEG comes from the output's extension.
    // A dash has no extension, so the case before it needs the option.
    const PipeCase cases[] = {
        {"pipe in, file out", {"-", "OUT.png"}, true, false, true},
        {"file in, standard output", {"IN", "-"}, false, true, true},
        {"pipe in, standard output", {"-", "-"}, true, true, true},
        {"standard output as JPEG", {"--format", "jpeg", "IN", "-"}, false, true, false},
        {"pipe in, JPEG file out", {"-", "OUT.jpe"}, true, false, false},
    };
    ScratchDirectory dir;
    WritePng(dir / "in.png", VariedRgbPng(35, 9, 3));
    for (const PipeCase &c : cases) {
        // Placeholders become paths in the scratch directory; dashes and options pass through
        // unchanged.
        std::vector<std::string> arguments;
        for (const std::string &argument : c.arguments)
            arguments.push_back(argument == "IN"        ? dir / "in.png"
                                : argument == "OUT.png" ? dir / "out.png"
                                : argument == "OUT.jpe" ? dir / "out.jpe"
                                                        : argument);
        RunOptions options;
        if (c.pipedInput)
            options.pipedInput = dir / "in.png";
        ProgramResult result = RunRqSep(arguments, options);
        ASSERT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        // Both kinds of output end up under one name for the checks. Renaming also takes the
        // output file away, so a later case cannot pass on a leftover, and it throws if the run
        // wrote no file.
        std::string written = dir / (c.png ? "written.png" : "written.jpg");
        if (c.toStandardOutput)
            WriteFile(written, std::vector<uint8_t>(result.out.begin(), result.out.end()));
        else
            std::filesystem::rename(c.png ? dir / "out.png" : dir / "out.jpe", written);
        std::vector<uint8_t> bytes = ReadFile(written);
        // A PNG is lossless, so its pixels can be held against the input's. A JPEG's are not, so
        // only its signature and width are checked.
        if (c.png)
            EXPECT_TRUE(IsPng(bytes) && IsSepiaOf(ReadPng(written), ReadPng(dir / "in.png")))
                << c.name;
        else
            EXPECT_TRUE(IsJpeg(bytes) && ReadJpeg(written).width == 35) << c.name;
    }
}

// 5 by 3 pixels, bottom-up, as BMPs mostly are: written out of order.
BmpLayout SmallBmp() {
    // A 14-byte file header, a 40-byte info header and three rows of 15 bytes padded to 16 make
    // 102 bytes, the count that the message about an oversized BMP quotes below.
    BmpLayout bmp{40, 24, 0, 5, 3};
    // The multiplier steps the three bytes by 1, 3 and 5, so each pixel differs from the others:
    // the last, 14, is 0x0E2A46, with no carry between bytes.
    for (uint32_t i = 0; i < 15; ++i)
        bmp.pixels.push_back(i * 0x10305u);
    return bmp;
}

// A BMP written after other bytes of standard output, which is a file,
// places its rows from where it begins, not from the start of the file.
TEST(Pipes, ABmpAfterOtherBytesOfItsOutputIsWrittenWhole) {
    ScratchDirectory dir;
    WriteFile(dir / "a.bmp", BmpFile(SmallBmp()));
    // The same image with nothing before it gives the bytes to expect after the prefix.
    const ProgramResult alone = RunRqSep({dir / "a.bmp", "-"});
    ASSERT_EQ(alone.exitStatus, 0) << alone.err;
    RunOptions shell;
    shell.program = "/bin/sh";
    // Both commands share the shell's standard output, so rq-sep begins 6 bytes in. Rows placed
    // from offset 0 would land 6 bytes early, over the header or their neighbours. The single
    // quotes keep paths with spaces whole.
    const ProgramResult after = RunRqSep(
        {"-c", "printf 'before'; '" + ProgramDirectory() + "rq-sep' '" + dir / "a.bmp" + "' -"},
        shell);
    ASSERT_EQ(after.exitStatus, 0) << after.err;
    // Comparing inside EXPECT_TRUE keeps a failure from printing the binary output; the size is
    // enough to tell lost bytes from misplaced ones.
    EXPECT_TRUE(after.out == "before" + alone.out) << after.out.size() << " bytes";
}

// One stream of concatenated files and what must come of it. The expected bytes are not stored
// here: the test makes them by toning the first images one at a time with the same options.
struct StreamCase {
    const char *name;
    std::vector<std::string> images; // one after another on standard input
    std::vector<std::string> options;
    // Images from this index on still go into the stream, but add nothing to the expected output.
    size_t toned;        // of the images, the first so many reach standard output
    // Also sets the exit status to expect: 0 when null, 1 otherwise.
    const char *message; // nothing for success
    // A dash, or the name of a file in the scratch directory.
    std::string output = "-";
    // When set, only the bytes of the images toned before the damaged one are compared, and
    // whatever follows them is ignored.
    bool cutShort = false; // a damaged image, which may have begun to be written
};

// Images one after another on a pipe (ffmpeg -f image2pipe) are each toned
// into the output stream, as each would be alone; a stream that goes wrong
// says how many were toned, and a file output, which holds one, gets none.
TEST(Pipes, ImagesOneAfterAnotherOnStandardInputAreEachToned) {
    // Where a stream goes wrong partway, the images before the trouble stay in the output, so
    // toned is above 0 though the run fails. It is 0 where nothing may be written: a frame that
    // cannot be toned, or a file output given two images.
    const StreamCase cases[] = {
        {"PNGs", {"a.png", "b.png", "a.png"}, {}, 3, nullptr},
        {"JPEGs, a marker holding an EOI code, a progressive one",
         {"marked.jpg", "progressive.jpg", "marked.jpg"},
         {},
         3,
         nullptr},
        {"BMPs, one with bytes after its end code", {"padded.bmp", "a.bmp"}, {}, 2, nullptr},
        {"WebPs", {"a.webp", "b.webp"}, {}, 2, nullptr},
        {"BMPs whose size field is left 0, ended by their pixels",
         {"unsized.bmp", "a.bmp", "unsized.bmp"},
         {},
         3,
         nullptr},
        {"a BMP claiming more bytes than follow it, alone", {"oversized.bmp"}, {}, 1, nullptr},
        {"a BMP claiming more bytes than follow it, then another",
         {"oversized.bmp", "a.bmp"},
         {},
         1,
         "after 1 BMP image, which was toned, the 102 bytes after its pixels lie within the "
         "size its header claims, past the end of the input, so none of them was toned"},
        {"JPEGs as PNGs", {"marked.jpg", "progressive.jpg"}, {"--format", "png"}, 2, nullptr},
        {"one image", {"b.png"}, {}, 1, nullptr},
        // the still image alone, no other frame's chunks beside it
        {"APNGs' first frames", {"anim.png", "anim.png"}, {"--page", "1"}, 2, nullptr},
        {"an APNG's second frame",
         {"anim.png"},
         {"--page", "2"},
         0,
         "only an APNG's first frame, when it is the still image, can be toned"},
        {"an animated WebP's first frame", {"anim.webp"}, {"--page", "1"}, 1, nullptr},
        {"then another format",
         {"a.png", "marked.jpg"},
         {},
         1,
         "after 1 PNG image, which was toned, a JPEG follows; the images of a stream must be of "
         "one format"},
        {"then bytes of no image",
         {"a.png", "b.png", "newline"},
         {},
         2,
         "after 2 PNG images, which were toned, bytes follow that are no image"},
        {"then a damaged one",
         {"a.png", "cut.png"},
         {},
         1,
         "corrupt or truncated image: after 1 PNG image, which was toned, the next failed: ",
         "-",
         true},
        {"into a format that cannot follow itself",
         {"a.png", "b.png"},
         {"--format", "tiff"},
         1,
         "after 1 PNG image, which was toned, another follows, and TIFF files cannot follow one "
         "another in a stream"},
        {"into a file",
         {"a.png", "b.png"},
         {},
         0,
         "it holds more than one image, and only a stream such as standard output (OUTPUT -) "
         "takes them one after another; nothing was written",
         "out.png"},
    };
    ScratchDirectory dir;
    WritePng(dir / "a.png", VariedRgbPng(35, 9, 3));
    WritePng(dir / "b.png", VariedRgbPng(6, 4, 5));
    const std::vector<uint8_t> whole = ReadFile(dir / "b.png");
    // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the last 8 of the chunk
    // before it: the image is damaged, not merely missing its end mark.
    WriteFile(dir / "cut.png", std::vector<uint8_t>(whole.begin(), whole.end() - 20));
    WriteFile(dir / "newline", {'\n'});
    JpegExtras extras;
    // The payload holds FF D9 FF D8, which looks like the end of one JPEG and the start of the
    // next. A reader that searched for those bytes, instead of skipping the segment by its length,
    // would split the image here.
    extras.markers = {{0xE9, {'x', 0xFF, 0xD9, 0xFF, 0xD8, 'y'}}};
    WriteJpegWith(dir / "marked.jpg", 12, 7, VariedBytes(12 * 7 * 3, 1), 3, extras);
    WriteProgressiveJpeg(dir / "progressive.jpg", 17, 9, VariedBytes(17 * 9 * 3, 2), false);
    WriteFile(dir / "a.bmp", BmpFile(SmallBmp()));
    // the size field counts bytes after the end code, which the decoder
    // leaves unread
    BmpLayout rle{40, 8, 1, 2, 2};
    rle.palette = {{1, 2, 3}, {200, 100, 50}};
    // Byte pairs of RLE8: two pixels of colour 0, end of line, two pixels of colour 1, end of
    // bitmap.
    rle.rle = {2, 0, 0, 0, 2, 1, 0, 1};
    std::vector<uint8_t> padded = BmpFile(rle);
    padded.resize(padded.size() + (300 << 10)); // more than a read takes at once
    // A BMP keeps its file size in bytes 2 to 5, lowest byte first: 102 would be 66 00 00 00. It
    // is set after the resize so that it covers the padding.
    for (int i = 0; i < 4; ++i)
        padded[2 + i] = static_cast<uint8_t>(padded.size() >> 8 * i);
    WriteFile(dir / "padded.bmp", padded);
    // the size field as some writers leave it, and one far too large
    for (const auto &[name, size] : {std::pair{"unsized.bmp", 0u}, {"oversized.bmp", ~0u}}) {
        // Each starts from the same sound 102-byte file and differs in its size field alone: four
        // bytes of 00, or four of FF, which claim 4294967295 bytes.
        std::vector<uint8_t> bmp = BmpFile(SmallBmp());
        for (int i = 0; i < 4; ++i)
            bmp[2 + i] = static_cast<uint8_t>(size >> 8 * i);
        WriteFile(dir / name, bmp);
    }
    WriteWebp(dir / "a.webp", 5, 3, VariedBytes(5 * 3 * 4, 3), true);
    WriteWebp(dir / "b.webp", 8, 6, VariedBytes(8 * 6 * 4, 4), false);
    WritePng(dir / "anim.png", TwoFrameApng(VariedRgbPng(5, 4, 6)));
    WriteAnimatedWebp(
        dir / "anim.webp", 5, 4,
        {{5, 4, 0, 0, VariedBytes(5 * 4 * 4, 7)}, {5, 4, 0, 0, VariedBytes(5 * 4 * 4, 8)}});

    // Each case tones its good images singly first, then sends all of them through one pipe, and
    // the two outputs must match byte for byte.
    for (const StreamCase &c : cases) {
        std::vector<uint8_t> stream;
        std::string expected;
        for (size_t i = 0; i < c.images.size(); ++i) {
            const std::vector<uint8_t> bytes = ReadFile(dir / c.images[i]);
            stream.insert(stream.end(), bytes.begin(), bytes.end());
            // The image is already in the stream by now; it is only kept out of the expected
            // output.
            if (i >= c.toned)
                continue;
            // what the image becomes alone, from a file
            std::vector<std::string> alone = c.options;
            // The options come before the input, so --format and --page act on the single image as
            // they will on the stream.
            alone.insert(alone.end(), {dir / c.images[i], "-"});
            const ProgramResult single = RunRqSep(alone);
            ASSERT_EQ(single.exitStatus, 0) << c.name << ": " << single.err;
            expected += single.out;
        }
        // Rewritten for each case, and fed through a pipe so that the program cannot seek back to
        // where an image ended.
        WriteFile(dir / "stream", stream);
        RunOptions options;
        options.pipedInput = dir / "stream";
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-", c.output == "-" ? "-" : dir / c.output});
        const ProgramResult result = RunRqSep(arguments, options);
        EXPECT_EQ(result.exitStatus, c.message ? 1 : 0) << c.name << ": " << result.err;
        // With no message the search is for an empty string, which is found in any text, so a
        // successful case passes here.
        EXPECT_NE(result.err.find(c.message ? c.message : ""), std::string::npos)
            << c.name << ": " << result.err;
        // If the output is shorter than expected, substr returns all of it and the comparison
        // still fails.
        const std::string written = c.cutShort ? result.out.substr(0, expected.size()) : result.out;
        EXPECT_TRUE(written == expected)
            << c.name << ": " << result.out.size() << " bytes, not " << expected.size();
        // No case may leave this file, least of all the one that names it as its output.
        EXPECT_FALSE(FileExists(dir / "out.png")) << c.name;
    }
}

// A batch written to a directory. Empty options mean that each output keeps its input's name.
struct FormatCase {
    const char *name;
    std::vector<std::string> options;
    std::vector<std::string> inputs;   // files in the input directory
    std::vector<std::string> expected; // files in the output directory
};

// With -o, --format also sets each output's extension.
TEST(Pipes, FormatSetsTheExtensionOfABatchsOutputs) {
    // Only the last extension is replaced, so b.tar.png becomes b.tar.jpg, and a name without one,
    // c, gains it.
    const FormatCase cases[] = {
        {"JPEGs to PNG",
         {"--format", "png"},
         {"a.jpg", "b.JPEG", "c"},
         {"a.png", "b.png", "c.png"}},
        {"PNGs to JPEG", {"--format", "jpeg"}, {"a.png", "b.tar.png"}, {"a.jpg", "b.tar.jpg"}},
        {"names kept without --format", {}, {"a.jfif", "b.png"}, {"a.jfif", "b.png"}},
    };
    for (const FormatCase &c : cases) {
        // Fresh directories for each case, since the whole listing of the output directory is
        // compared.
        ScratchDirectory in, out;
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", "-o", out.Path()});
        for (const std::string &name : c.inputs) {
            // Names without .png get JPEG data, among them c, whose format can be told only from
            // its content.
            if (name.find(".png") != std::string::npos)
                WritePng(in / name, VariedRgbPng(5, 4, 1));
            else
                WriteJpeg(in / name, 5, 4, VariedBytes(60, 2));
            arguments.push_back(in / name);
        }
        ProgramResult result = RunRqSep(arguments);
        EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        // Comparing the full listing also catches an output under its old name or a temporary file
        // left behind.
        EXPECT_EQ(out.Entries(), c.expected) << c.name;
        for (const std::string &name : c.expected) {
            std::vector<uint8_t> bytes = ReadFile(out / name);
            // The content must fit the name too: renaming without converting would pass the
            // listing but fail here.
            bool png = name.find(".png") != std::string::npos ||
                       (c.options.empty() && name.find(".jfif") == std::string::npos);
            EXPECT_TRUE(png ? IsPng(bytes) : IsJpeg(bytes)) << c.name << ": " << name;
        }
    }
}

TEST(Pipes, FilesFromAFileOrStandardInputWithEitherSeparator) {
    ScratchDirectory in;
    // The last name holds a newline, which only a NUL-separated list can carry.
    std::vector<std::string> names = {"one.png", "two with spaces.png", "three\nlines.png"};
    for (const std::string &name : names)
        WritePng(in / name, VariedRgbPng(3, 3, 7));
    std::string nulList, lineList;
    for (const std::string &name : names) {
        // The NUL is added as a character; as a string literal it would count as empty and add
        // nothing.
        nulList += in / name + '\0';
        // Split at its newline, the third name would become two paths that do not exist, so the
        // line list holds two names and its case expects two outputs.
        if (name.find('\n') == std::string::npos)
            lineList += in / name + "\n\n"; // empty lines are skipped
    }
    WriteFile(in / "list0", std::vector<uint8_t>(nulList.begin(), nulList.end()));
    WriteFile(in / "list", std::vector<uint8_t>(lineList.begin(), lineList.end()));

    struct ListCase {
        const char *name;
        std::vector<std::string> options;
        bool piped;
        size_t expected;
    };
    // Between them the cases use both spellings of the NUL option and both ways of giving
    // --files-from its value.
    const ListCase cases[] = {
        {"NUL-separated on standard input", {"-0", "--files-from", "-"}, true, 3},
        {"lines from a file", {"--files-from", in / "list"}, false, 2},
        {"NUL-separated from a file", {"--null", "--files-from=" + in / "list0"}, false, 3},
    };
    for (const ListCase &c : cases) {
        ScratchDirectory out;
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", "-o", out.Path()});
        RunOptions options;
        // The pipe carries the list of names, not an image.
        if (c.piped)
            options.pipedInput = in / "list0";
        ProgramResult result = RunRqSep(arguments, options);
        EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        EXPECT_EQ(out.Entries().size(), c.expected) << c.name;
    }
}

// An output that is one of the run's inputs, by any name, is refused
// before anything is written, unless --in-place asks for it.
TEST(Pipes, AnOutputThatIsAnInputNeedsInPlace) {
    ScratchDirectory dir;
    WritePng(dir / "a.png", VariedRgbPng(4, 4, 1));
    WritePng(dir / "b.png", VariedRgbPng(4, 4, 2));
    std::filesystem::create_directory(dir / "links");
    // The two names share one file, so comparing path strings would not reveal that links/a.png is
    // an input.
    std::filesystem::create_hard_link(dir / "b.png", dir / "links/a.png");
    // The bytes before any run, to show that a refused run changed neither file.
    const std::vector<uint8_t> a = ReadFile(dir / "a.png"), b = ReadFile(dir / "b.png");

    // The output directory is the input's own, so the output path is the input itself.
    ProgramResult same = RunRqSep({"-o", dir.Path(), dir / "a.png"});
    EXPECT_EQ(same.exitStatus, 2);
    EXPECT_NE(same.err.find("would replace one of the inputs; use --in-place alone"),
              std::string::npos)
        << same.err;
    // links/a.png is b.png under another name
    ProgramResult linked = RunRqSep({"-o", dir / "links", dir / "a.png", dir / "b.png"});
    EXPECT_EQ(linked.exitStatus, 2) << linked.err;
    EXPECT_EQ(ReadFile(dir / "a.png"), a);
    EXPECT_EQ(ReadFile(dir / "b.png"), b);

    // Decoded now, because the next run replaces the file.
    Decoded before = ReadPng(dir / "a.png");
    ProgramResult inPlace = RunRqSep({"-q", "--in-place", dir / "a.png", dir / "b.png"});
    EXPECT_EQ(inPlace.exitStatus, 0) << inPlace.err;
    EXPECT_TRUE(IsSepiaOf(ReadPng(dir / "a.png"), before));
    // Nothing but the original entries: in-place output leaves no temporary file beside the
    // inputs.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.png", "b.png", "links"}));
}

// Gives the test below its parameter, from which Options() makes the run's options.
class NoClobber : public OverBothOutputPaths {};

TEST_P(NoClobber, LeavesExistingOutputsAndSaysSo) {
    ScratchDirectory in, out;
    WritePng(in / "a.png", VariedRgbPng(4, 4, 1));
    WritePng(in / "b.png", VariedRgbPng(4, 4, 2));
    // Three bytes that are no PNG, so any rewrite of the file would show.
    WriteFile(out / "a.png", {'o', 'l', 'd'});
    ProgramResult result =
        RunRqSep({"-n", "-o", out.Path(), in / "a.png", in / "b.png"}, Options());
    // A skipped file is not a failure, so the run still exits with 0.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ReadFile(out / "a.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(IsSepiaOf(ReadPng(out / "b.png"), ReadPng(in / "b.png")));
    EXPECT_NE(result.err.find("rq-sep: " + out / "a.png" + " exists; skipped\n"), std::string::npos)
        << result.err;
    // The skipped file counts in the total but not as filtered: 1 filtered, 0 failed and 1 skipped
    // make 2.
    EXPECT_NE(result.err.find("1 of 2 files filtered, 0 failed, 1 skipped"), std::string::npos)
        << result.err;
    EXPECT_EQ(out.Entries(), (std::vector<std::string>{"a.png", "b.png"}));
}

// Runs the NoClobber tests once for each value of BothOutputPaths(), named by OutputPathName;
// without it the test above would have no parameters to run with.
INSTANTIATE_TEST_SUITE_P(OutputPaths, NoClobber, BothOutputPaths(), OutputPathName);

} // namespace
