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

bool IsPng(const std::vector<uint8_t> &bytes) { return bytes.size() > 8 && bytes[1] == 'P'; }
bool IsJpeg(const std::vector<uint8_t> &bytes) {
    return bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

struct PipeCase {
    const char *name;
    std::vector<std::string> arguments; // "IN" and "OUT" stand for the files
    bool pipedInput, toStandardOutput;
    bool png; // the output's format
};

// Standard input may be a pipe, which cannot be rewound after the format is
// sniffed; standard output gets the input's format unless --format says.
TEST(Pipes, StandardInputAndOutputCarryTheImage) {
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
        std::string written = dir / (c.png ? "written.png" : "written.jpg");
        if (c.toStandardOutput)
            WriteFile(written, std::vector<uint8_t>(result.out.begin(), result.out.end()));
        else
            std::filesystem::rename(c.png ? dir / "out.png" : dir / "out.jpe", written);
        std::vector<uint8_t> bytes = ReadFile(written);
        if (c.png)
            EXPECT_TRUE(IsPng(bytes) && IsSepiaOf(ReadPng(written), ReadPng(dir / "in.png")))
                << c.name;
        else
            EXPECT_TRUE(IsJpeg(bytes) && ReadJpeg(written).width == 35) << c.name;
    }
}

// A BMP written after other bytes of standard output, which is a file,
// places its rows from where it begins, not from the start of the file.
TEST(Pipes, ABmpAfterOtherBytesOfItsOutputIsWrittenWhole) {
    ScratchDirectory dir;
    BmpLayout bmp{40, 24, 0, 5, 3};
    for (uint32_t i = 0; i < 15; ++i)
        bmp.pixels.push_back(i * 0x10305u);
    WriteFile(dir / "a.bmp", BmpFile(bmp));
    const ProgramResult alone = RunRqSep({dir / "a.bmp", "-"});
    ASSERT_EQ(alone.exitStatus, 0) << alone.err;
    RunOptions shell;
    shell.program = "/bin/sh";
    const ProgramResult after = RunRqSep(
        {"-c", "printf 'before'; '" + ProgramDirectory() + "rq-sep' '" + dir / "a.bmp" + "' -"},
        shell);
    ASSERT_EQ(after.exitStatus, 0) << after.err;
    EXPECT_TRUE(after.out == "before" + alone.out) << after.out.size() << " bytes";
}

struct FormatCase {
    const char *name;
    std::vector<std::string> options;
    std::vector<std::string> inputs;   // files in the input directory
    std::vector<std::string> expected; // files in the output directory
};

// With -o, --format also sets each output's extension.
TEST(Pipes, FormatSetsTheExtensionOfABatchsOutputs) {
    const FormatCase cases[] = {
        {"JPEGs to PNG",
         {"--format", "png"},
         {"a.jpg", "b.JPEG", "c"},
         {"a.png", "b.png", "c.png"}},
        {"PNGs to JPEG", {"--format", "jpeg"}, {"a.png", "b.tar.png"}, {"a.jpg", "b.tar.jpg"}},
        {"names kept without --format", {}, {"a.jfif", "b.png"}, {"a.jfif", "b.png"}},
    };
    for (const FormatCase &c : cases) {
        ScratchDirectory in, out;
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", "-o", out.Path()});
        for (const std::string &name : c.inputs) {
            if (name.find(".png") != std::string::npos)
                WritePng(in / name, VariedRgbPng(5, 4, 1));
            else
                WriteJpeg(in / name, 5, 4, VariedBytes(60, 2));
            arguments.push_back(in / name);
        }
        ProgramResult result = RunRqSep(arguments);
        EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        EXPECT_EQ(out.Entries(), c.expected) << c.name;
        for (const std::string &name : c.expected) {
            std::vector<uint8_t> bytes = ReadFile(out / name);
            bool png = name.find(".png") != std::string::npos ||
                       (c.options.empty() && name.find(".jfif") == std::string::npos);
            EXPECT_TRUE(png ? IsPng(bytes) : IsJpeg(bytes)) << c.name << ": " << name;
        }
    }
}

TEST(Pipes, FilesFromAFileOrStandardInputWithEitherSeparator) {
    ScratchDirectory in;
    std::vector<std::string> names = {"one.png", "two with spaces.png", "three\nlines.png"};
    for (const std::string &name : names)
        WritePng(in / name, VariedRgbPng(3, 3, 7));
    std::string nulList, lineList;
    for (const std::string &name : names) {
        nulList += in / name + '\0';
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
    std::filesystem::create_hard_link(dir / "b.png", dir / "links/a.png");
    const std::vector<uint8_t> a = ReadFile(dir / "a.png"), b = ReadFile(dir / "b.png");

    ProgramResult same = RunRqSep({"-o", dir.Path(), dir / "a.png"});
    EXPECT_EQ(same.exitStatus, 2);
    EXPECT_NE(same.err.find("would replace one of the inputs; use --in-place"), std::string::npos)
        << same.err;
    // links/a.png is b.png under another name
    ProgramResult linked = RunRqSep({"-o", dir / "links", dir / "a.png", dir / "b.png"});
    EXPECT_EQ(linked.exitStatus, 2) << linked.err;
    EXPECT_EQ(ReadFile(dir / "a.png"), a);
    EXPECT_EQ(ReadFile(dir / "b.png"), b);

    Decoded before = ReadPng(dir / "a.png");
    ProgramResult inPlace = RunRqSep({"-q", "--in-place", dir / "a.png", dir / "b.png"});
    EXPECT_EQ(inPlace.exitStatus, 0) << inPlace.err;
    EXPECT_TRUE(IsSepiaOf(ReadPng(dir / "a.png"), before));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.png", "b.png", "links"}));
}

class NoClobber : public OverBothOutputPaths {};

TEST_P(NoClobber, LeavesExistingOutputsAndSaysSo) {
    ScratchDirectory in, out;
    WritePng(in / "a.png", VariedRgbPng(4, 4, 1));
    WritePng(in / "b.png", VariedRgbPng(4, 4, 2));
    WriteFile(out / "a.png", {'o', 'l', 'd'});
    ProgramResult result =
        RunRqSep({"-n", "-o", out.Path(), in / "a.png", in / "b.png"}, Options());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ReadFile(out / "a.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(IsSepiaOf(ReadPng(out / "b.png"), ReadPng(in / "b.png")));
    EXPECT_NE(result.err.find("rq-sep: " + out / "a.png" + " exists; skipped\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("1 of 2 files filtered, 0 failed, 1 skipped"), std::string::npos)
        << result.err;
    EXPECT_EQ(out.Entries(), (std::vector<std::string>{"a.png", "b.png"}));
}

INSTANTIATE_TEST_SUITE_P(OutputPaths, NoClobber, BothOutputPaths(), OutputPathName);

} // namespace
