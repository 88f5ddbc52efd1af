// rq-sep as a careless user and a hostile file find it: closed descriptors,
// empty variables, signals in the middle of a batch, a full disk, a stderr
// nobody reads, files that claim far more memory or work than they hold.
// Whatever happens, nothing is lost, nothing half-written is left, and
// memory stays within what was given.
#include "damaged_files.h"
#include "expect_peak.h"
#include "expected_sepia.h"
#include "format_files.h"
#include "image_files.h"
#include "output_paths.h"
#include "program_directory.h"
#include "run_program.h"
#include "sepia_closed_form.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool NoTemporaries(const ScratchDirectory &dir) {
    for (const std::string &entry : dir.Entries())
        if (entry.rfind(".rq-sep-", 0) == 0)
            return false;
    return true;
}

mode_t ModeOf(const std::string &path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// A batch of count small PNGs, every fifth of them empty (so that it fails
// and says so), named so that messages are long.
std::vector<std::string> SmallBatch(const ScratchDirectory &in, int count) {
    std::vector<std::string> inputs;
    for (int i = 0; i < count; ++i) {
        std::string name =
            "a-file-with-a-rather-long-name-to-fill-messages-" + std::to_string(i) + ".png";
        if (i % 5 == 4)
            WriteFile(in / name, {});
        else
            WritePng(in / name, VariedRgbPng(24, 16, static_cast<unsigned>(i)));
        inputs.push_back(in / name);
    }
    return inputs;
}

// Every good one of SmallBatch's inputs toned exactly in out, the others absent.
void ExpectTheGoodOnesToned(const std::vector<std::string> &inputs, const ScratchDirectory &out) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string name = std::filesystem::path(inputs[i]).filename().string();
        if (i % 5 == 4) {
            EXPECT_FALSE(FileExists(out / name)) << name;
            continue;
        }
        try {
            EXPECT_TRUE(IsSepiaOf(ReadPng(out / name), ReadPng(inputs[i]))) << name;
        } catch (const std::exception &damaged) {
            ADD_FAILURE() << name << ": " << damaged.what();
        }
    }
}

std::vector<std::string> Arguments(std::vector<std::string> options,
                                   const std::vector<std::string> &inputs) {
    options.insert(options.end(), inputs.begin(), inputs.end());
    return options;
}

// With standard input and error closed, as daemons run programs, the files
// the program opens take descriptors 0 and 2; a message must not end up
// inside an output. Whether one does depends on which worker opens first,
// so the batch runs a few times.
TEST(Faults, ClosedStandardErrorCorruptsNoOutput) {
    ScratchDirectory in;
    std::vector<std::string> inputs = SmallBatch(in, 100);
    RunOptions closed;
    closed.closeStandardInput = closed.closeStandardError = true;
    for (int round = 0; round < 5; ++round) {
        ScratchDirectory out;
        ProgramResult result = RunRqSep(Arguments({"-j", "4", "-o", out.Path()}, inputs), closed);
        EXPECT_EQ(result.exitStatus, 1);
        ExpectTheGoodOnesToned(inputs, out);
    }
}

// "-o $DIR" with DIR unset must not turn the second input into the output.
TEST(Faults, EmptyOutputDirectoryLosesNoFile) {
    ScratchDirectory dir;
    WritePng(dir / "a.png", VariedRgbPng(3, 3, 1));
    WritePng(dir / "b.png", VariedRgbPng(3, 3, 2));
    std::vector<uint8_t> before = ReadFile(dir / "b.png");
    EXPECT_EQ(RunRqSep({"-o", "", dir / "a.png", dir / "b.png"}).exitStatus, 2);
    EXPECT_EQ(ReadFile(dir / "b.png"), before);
}

struct ModeCase {
    const char *name;
    bool existing;
    mode_t existingMode, umask, expected;
};

// Either path to the output's name: the modes, the cleanup on signals.
class NamingFaults : public OverBothOutputPaths {};

TEST_P(NamingFaults, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
    const ModeCase cases[] = {
        {"private photo filtered in place", true, 0600, 022, 0600},
        {"group-readable output replaced", true, 0640, 077, 0640},
        {"new output, usual umask", false, 0, 022, 0644},
        {"new output, strict umask", false, 0, 077, 0600},
    };
    for (const ModeCase &c : cases) {
        ScratchDirectory dir;
        WritePng(dir / "in.png", VariedRgbPng(4, 4, 4));
        if (c.existing) {
            WritePng(dir / "out.png", VariedRgbPng(2, 2, 2));
            chmod((dir / "out.png").c_str(), c.existingMode);
        }
        const mode_t saved = umask(c.umask);
        ProgramResult result = RunRqSep({dir / "in.png", dir / "out.png"}, Options());
        umask(saved);
        EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        EXPECT_EQ(ModeOf(dir / "out.png"), c.expected) << c.name;
    }
}

// Run as root, as sed -i is, a file replaced in place stays its owner's,
// in its group, with its mode: the set-ID bits too, which a change of
// owner would clear.
TEST_P(NamingFaults, InPlaceAsRootKeepsTheOwnerGroupAndMode) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root gives a file to another user";
    const struct {
        uid_t owner;
        gid_t group;
        mode_t mode;
    } cases[] = {{1234, 5678, 0640}, {4321, 0, 02755}, {0, 5678, 0604}};
    ScratchDirectory dir;
    std::vector<std::string> arguments = {"-q", "--in-place"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string path = dir / ("photo" + std::to_string(i) + ".png");
        WritePng(path, VariedRgbPng(4, 4, static_cast<unsigned>(i)));
        ASSERT_EQ(chown(path.c_str(), cases[i].owner, cases[i].group), 0);
        ASSERT_EQ(chmod(path.c_str(), cases[i].mode), 0);
        arguments.push_back(path);
    }
    ProgramResult result = RunRqSep(arguments, Options());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    for (size_t i = 0; i < std::size(cases); ++i) {
        struct stat status {};
        ASSERT_EQ(stat(arguments[i + 2].c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, cases[i].owner) << arguments[i + 2];
        EXPECT_EQ(status.st_gid, cases[i].group) << arguments[i + 2];
        EXPECT_EQ(status.st_mode & 07777, cases[i].mode) << arguments[i + 2];
    }
}

// Where only named temporaries can be made, one left by a writer killed
// outright is removed by the next run in its directory; one whose writer
// still holds its lock, and names that are not ours, stay.
TEST(Faults, StaleNamedTemporariesAreRemovedByTheNextRun) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", VariedRgbPng(4, 4, 4));
    for (const char *name : {".rq-sep-00000000000000aa", ".rq-sep-00000000000000bb",
                             ".rq-sep-not-one-of-ours", ".rq-sep-00000000000000c"})
        WriteFile(dir / name, {1, 2, 3});
    const int live = open((dir / ".rq-sep-00000000000000bb").c_str(), O_RDONLY);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    ProgramResult result =
        RunRqSep({dir / "in.png", dir / "out.png"}, OptionsFor(OutputPath::NamedTemporary));
    close(live);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(dir.Entries(),
              (std::vector<std::string>{".rq-sep-00000000000000bb", ".rq-sep-00000000000000c",
                                        ".rq-sep-not-one-of-ours", "in.png", "out.png"}));

    // and the real thing: a writer killed in the middle of a large output
    ScratchDirectory killed;
    PngLayout large = VariedRgbPng(3000, 3000, 5);
    WritePng(killed / "in.png", large);
    const pid_t run = StartRqSep({"-q", killed / "in.png", killed / "out.png"}, "/dev/null",
                                 "/dev/null", OptionsFor(OutputPath::NamedTemporary));
    while (killed.Entries().size() < 2 && !HasEnded(run))
        usleep(1000);
    kill(run, SIGKILL);
    WaitForChild(run);
    ASSERT_FALSE(NoTemporaries(killed)) << "the run ended before its temporary appeared";
    result =
        RunRqSep({killed / "in.png", killed / "again.png"}, OptionsFor(OutputPath::NamedTemporary));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(NoTemporaries(killed));
}

// Interrupted mid-batch, the program removes what it was writing and dies
// by the same signal, so that a shell loop around it stops too. Every
// output that exists is complete.
TEST_P(NamingFaults, EndingSignalsLeaveOnlyCompleteOutputsAndEndTheProgramBySignal) {
    ScratchDirectory in;
    std::vector<std::string> inputs = SmallBatch(in, 400);
    int interrupted = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU}) {
        ScratchDirectory out, capture;
        pid_t run = StartRqSep(Arguments({"-q", "-j", "2", "-o", out.Path()}, inputs),
                               capture / "out", capture / "err", Options());
        ASSERT_GT(run, 0);
        while (out.Entries().size() < 5 && !HasEnded(run))
            usleep(1000);
        kill(run, signal);
        ChildEnd end = WaitForChild(run);
        if (end.exitStatus == 1)
            continue; // it finished first, failing its empty files
        ++interrupted;
        EXPECT_EQ(end.signal, signal) << strsignal(signal);
        EXPECT_TRUE(NoTemporaries(out)) << strsignal(signal);
        for (const std::string &name : out.Entries())
            EXPECT_NO_THROW(ReadPng(out / name)) << strsignal(signal) << ": " << name;
    }
    if (interrupted == 0)
        GTEST_SKIP() << "every run finished before it could be interrupted";
}

INSTANTIATE_TEST_SUITE_P(OutputPaths, NamingFaults, BothOutputPaths(), OutputPathName);

// The handler takes no lock, so a worker blocked on a full pipe of error
// messages cannot keep SIGTERM from ending the program.
TEST(Faults, TerminatesWhileStandardErrorIsAFullPipe) {
    ScratchDirectory in, out, capture;
    std::vector<std::string> inputs;
    for (int i = 0; i < 3000; ++i) {
        inputs.push_back(
            in / ("an-empty-file-whose-error-line-fills-the-pipe-" + std::to_string(i) + ".png"));
        WriteFile(inputs.back(), {});
    }
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    RunOptions options;
    options.standardError = pipeEnds[1];
    pid_t run = StartRqSep(Arguments({"-j", "2", "-o", out.Path()}, inputs), capture / "out",
                           capture / "err", options);
    close(pipeEnds[1]);
    ASSERT_GT(run, 0);
    int queued = 0;
    for (int wait = 0; wait < 10000 && queued < 60000 && !HasEnded(run); ++wait) {
        ioctl(pipeEnds[0], FIONREAD, &queued);
        usleep(1000);
    }
    ASSERT_FALSE(HasEnded(run)) << "the run ended before its messages filled the pipe";
    kill(run, SIGTERM);
    bool ended = false;
    for (int wait = 0; wait < 1000 && !ended; ++wait) {
        ended = HasEnded(run);
        usleep(10000);
    }
    if (!ended)
        kill(run, SIGKILL);
    ChildEnd end = WaitForChild(run);
    close(pipeEnds[0]);
    EXPECT_TRUE(ended) << "SIGTERM did not end the program within ten seconds";
    EXPECT_EQ(end.signal, SIGTERM);
}

// SIGXFSZ is ignored, so a file size limit, like a full disk, fails the file
// with the system's reason instead of killing the program or saying the
// codec's own ("Write Error", "TIFFWriteDirectoryTagData: IO error"); the
// next file still gets written.
TEST(Faults, AWriteErrorFailsThatFileWithTheSystemsReason) {
    ScratchDirectory dir;
    WritePng(dir / "big.png", VariedRgbPng(300, 300, 3));
    WritePng(dir / "small.png", VariedRgbPng(4, 4, 4));
    for (const char *format : {"png", "tiff", "bmp"}) {
        const std::string out = dir / (std::string("out-") + format);
        std::filesystem::create_directory(out);
        RunOptions limited;
        limited.fileSizeLimit = 20000;
        ProgramResult result =
            RunRqSep({"-j", "1", "--format", format, "-o", out, dir / "big.png", dir / "small.png"},
                     limited);
        EXPECT_EQ(result.exitStatus, 1) << format << ": " << result.err;
        EXPECT_NE(result.err.find("big.png: cannot write the output: File too large"),
                  std::string::npos)
            << format << ": " << result.err;
        ASSERT_EQ(std::distance(std::filesystem::directory_iterator(out),
                                std::filesystem::directory_iterator()),
                  1)
            << format;
        EXPECT_EQ(std::filesystem::directory_iterator(out)->path().stem(), "small") << format;
    }
}

#ifndef __SANITIZE_ADDRESS__
// An image too big for the memory left fails alone; the batch goes on.
TEST(Faults, RunningOutOfMemoryFailsOneFileAndTheBatchGoesOn) {
    ScratchDirectory dir;
    PngLayout interlaced{4096, 8192, PNG_COLOR_TYPE_GRAY};
    interlaced.interlaced = true;
    interlaced.samples.assign(size_t{4096} * 8192, 77);
    WritePng(dir / "huge.png", interlaced);
    WritePng(dir / "small.png", VariedRgbPng(4, 4, 4));
    std::filesystem::create_directory(dir / "out");
    RunOptions limited;
    limited.addressSpace = 96ll << 20;
    ProgramResult result = RunRqSep(
        {"-j", "1", "--max-memory", "1G", "-o", dir / "out", dir / "huge.png", dir / "small.png"},
        limited);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find("huge.png: out of memory"), std::string::npos) << result.err;
    EXPECT_TRUE(FileExists(dir / "out/small.png"));
    EXPECT_FALSE(FileExists(dir / "out/huge.png"));
}
#endif

// A megabyte of PNG that libpng once inflated to a gigabyte of kept texts.
TEST(Faults, CompressedTextsCostNoMemory) {
    ScratchDirectory dir;
    WritePng(dir / "tiny.png", VariedRgbPng(1, 1, 1));
    WriteFile(dir / "texts.png", WithCompressedTexts(ReadFile(dir / "tiny.png"), 800));
    ProgramResult result = RunRqSep({dir / "texts.png", dir / "out.png"}, MeasuringPeak());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    ExpectPeakBelow(result, 32 << 10, "texts kept");
}

// A small file may claim rows of hundreds of MiB. Each stage then holds a
// row or two, not a queue's or a pool's worth of them, and rows that wide
// are counted in --max-memory. Sixteen rows, so that a queue of 16 would
// show; one helper thread, so that the threads' own heaps of freed rows
// do not make the peak depend on the machine's cores.
TEST(Faults, AnEnormousRowCostsAFewRowsOfMemory) {
    ScratchDirectory dir;
    const uint32_t width = 1u << 22; // 12 MiB a row, coloured
    PngLayout wide{width, 16, PNG_COLOR_TYPE_GRAY};
    wide.samples.assign(size_t{width} * 16, 90);
    WritePng(dir / "wide.png", wide);
    ProgramResult result =
        RunRqSep({"-j", "1", dir / "wide.png", dir / "out.png"}, MeasuringPeak());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    ExpectPeakBelow(result, 25 * (12 << 10), "rows of 12 MiB");

    ProgramResult refused = RunRqSep({"--max-memory", "64M", dir / "wide.png", dir / "o2.png"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(
        refused.err.find("wide.png: out of memory: needs 256 MiB, more than --max-memory 64M"),
        std::string::npos)
        << refused.err;
}

// A header of a few bytes claiming a row of 2^28 pixels is refused by the
// budget before any row of it is allocated, interlaced or not, RLE or not.
TEST(Faults, ATinyHeaderClaimingAnEnormousRowIsRefusedFirst) {
    ScratchDirectory dir;
    const uint32_t width = 1u << 28;
    PngLayout interlaced = VariedRgbPng(2, 2, 1);
    interlaced.interlaced = true;
    WritePng(dir / "small.png", VariedRgbPng(2, 2, 1));
    WritePng(dir / "small-interlaced.png", interlaced);
    WriteFile(dir / "wide.png", WithPngSize(ReadFile(dir / "small.png"), width, 1));
    WriteFile(dir / "interlaced.png",
              WithPngSize(ReadFile(dir / "small-interlaced.png"), width, 1));
    BmpLayout rle{40, 8, 1, static_cast<int32_t>(width), 1};
    rle.palette = {{1, 2, 3}};
    rle.rle = {0, 1};
    WriteFile(dir / "rle.bmp", BmpFile(rle));
    for (const char *name : {"wide.png", "interlaced.png", "rle.bmp"}) {
        ProgramResult result =
            RunRqSep({"--max-memory", "256M", dir / name, dir / "out.png"}, MeasuringPeak());
        EXPECT_EQ(result.exitStatus, 1) << name << ": " << result.err;
        EXPECT_NE(result.err.find(std::string(name) + ": out of memory: needs"), std::string::npos)
            << result.err;
        ExpectPeakBelow(result, 64 << 10, name);
    }
}

// Images that cannot stream are decoded whole within --max-memory, which
// all files at once share.
TEST(Faults, WholeImageDecodesStayWithinTheMemoryBudget) {
    ScratchDirectory dir;
    PngLayout interlaced{4096, 4096, PNG_COLOR_TYPE_GRAY};
    interlaced.interlaced = true;
    interlaced.samples.assign(size_t{4096} * 4096, 200);
    WritePng(dir / "a.png", interlaced);
    WritePng(dir / "b.png", interlaced);
    WriteProgressiveJpeg(dir / "p.jpg", 2048, 2048, VariedBytes(size_t{3} * 2048 * 2048, 5), false);

    ProgramResult refused = RunRqSep({"--max-memory", "16M", dir / "a.png", dir / "out.png"});
    EXPECT_EQ(refused.exitStatus, 1);
    // 48 MiB of rows, and 32 KiB of libpng's pointers to them
    EXPECT_NE(refused.err.find("a.png: out of memory: needs 49 MiB, more than --max-memory 16M"),
              std::string::npos)
        << refused.err;
    ProgramResult jpeg = RunRqSep({"--max-memory", "4M", dir / "p.jpg", dir / "out.jpg"});
    EXPECT_EQ(jpeg.exitStatus, 1);
    // 12 MiB of the decoder's coefficients and 24 of the encoder's
    EXPECT_NE(jpeg.err.find("p.jpg: out of memory: needs 36 MiB, more than --max-memory 4M"),
              std::string::npos)
        << jpeg.err;
    EXPECT_FALSE(FileExists(dir / "out.png"));
    EXPECT_FALSE(FileExists(dir / "out.jpg"));

    // Two 49 MiB decodes with room for one: the second waits for the first.
    std::filesystem::create_directory(dir / "out");
    ProgramResult shared = RunRqSep(
        {"-q", "-j", "2", "--max-memory", "64M", "-o", dir / "out", dir / "a.png", dir / "b.png"},
        MeasuringPeak());
    EXPECT_EQ(shared.exitStatus, 0) << shared.err;
    ExpectPeakBelow(shared, 90 << 10, "both decoded at once");
    EXPECT_TRUE(FileExists(dir / "out/a.png"));
    EXPECT_TRUE(FileExists(dir / "out/b.png"));
}

// Printing --help, --version or the title into a full disk is a failure.
TEST(Faults, StandardOutputThatCannotBeWrittenFails) {
    ScratchDirectory capture;
    for (const char *option : {"--help", "--version", "--title"}) {
        ChildEnd end = WaitForChild(StartRqSep({option}, "/dev/full", capture / "err"));
        EXPECT_EQ(end.exitStatus, 1) << option;
        std::vector<uint8_t> err = ReadFile(capture / "err");
        EXPECT_EQ(std::string(err.begin(), err.end()),
                  "rq-sep: cannot write to standard output: No space left on device\n")
            << option;
    }
}

// A name with a newline or an escape stays on one line, cannot drive the
// terminal (a raw C1 byte is CSI to an 8-bit one) and cannot turn its text
// right to left; UTF-8 names are shown as they are.
TEST(Faults, NamesWithControlCharactersAreShownEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"two\nlines\x1b[31m.png", "two\\nlines\\x1b[31m.png"},
        {"raw\x9b"
         "31m.png",
         "raw\\x9b31m.png"},
        {"utf8-\xc2\x9b"
         "31m.png",
         "utf8-\\xc2\\x9b31m.png"},
        {"photo\xe2\x80\xaegnp.exe", "photo\\xe2\\x80\\xaegnp.exe"},
        {"isolate\xe2\x81\xa6.png", "isolate\\xe2\\x81\\xa6.png"},
        {"latin-1 caf\xe9.png", "latin-1 caf\\xe9.png"},
    };
    ScratchDirectory dir;
    for (const auto &[name, shown] : cases) {
        WriteFile(dir / name, {});
        ProgramResult result = RunRqSep({dir / name, dir / "out.png"});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "rq-sep: \"" + dir.Path() + "/" + shown + "\": empty file\n");
    }
    WriteFile(dir / "セピア.png", {});
    EXPECT_EQ(RunRqSep({dir / "セピア.png", dir / "out.png"}).err,
              "rq-sep: " + dir.Path() + "/セピア.png: empty file\n");
}

// The module is looked for beside the program and in the install prefix,
// never in the current directory; a copied program says where it looked.
TEST(Faults, TheDefaultModuleIsNeverTakenFromTheCurrentDirectory) {
    ScratchDirectory dir;
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "work");
    std::filesystem::copy_file(ProgramDirectory() + "rq-sep", dir / "bin/rq-sep");
    std::filesystem::permissions(dir / "bin/rq-sep", std::filesystem::perms::owner_all);
    std::filesystem::copy_file(ProgramDirectory() + "RQ_SEP.so", dir / "work/RQ_SEP.so");
    RunOptions elsewhere;
    elsewhere.program = dir / "bin/rq-sep";
    elsewhere.workingDirectory = dir / "work";
    ProgramResult result = RunRqSep({"--title"}, elsewhere);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "rq-sep: cannot find the RQ_SEP module; looked for " + dir.Path() +
                              "/bin/RQ_SEP.so and " + dir.Path() +
                              "/" RQ_SEP_MODULE_INSTALL_DIR
                              "/RQ_SEP.so; give its path with --plugin\n");
}

} // namespace
