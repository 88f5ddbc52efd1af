// Outputs that are not plain files: devices, FIFOs, a shell's >(...),
// links; one file under two names; runs side by side into one new -o.
#include "expected_sepia.h"
#include "image_files.h"
#include "program_directory.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Looks at a link itself rather than at what it leads to, so a link can be told from its target; a
// missing path gives not_found.
fs::file_type TypeOf(const std::string &path) { return fs::symlink_status(path).type(); }

// Reads a FIFO to its end on a thread of its own, as the other end of a
// shell pipeline would.
class FifoReader {
public:
    // The thread keeps a pointer to this object, which must therefore stay where it is. Finish
    // must be called once before destruction, because destroying a thread that was not joined
    // terminates the process.
    explicit FifoReader(const std::string &path) : path_(path) {
        thread_ = std::thread([this] {
            // This open waits for a writer, and the loop below ends when read returns 0, once the
            // last writer has closed.
            const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            char bytes[4096];
            for (ssize_t got; fd >= 0 && (got = read(fd, bytes, sizeof bytes)) > 0;)
                read_.insert(read_.end(), bytes, bytes + got);
            if (fd >= 0)
                close(fd);
        });
    }
    // What was read; a writer that never came is stood in for, so that the
    // reader ends.
    std::vector<uint8_t> Finish() {
        // With the reader still waiting in its open, this non-blocking open succeeds and releases
        // it, and the close then gives it end of file. When the reader has already finished,
        // nobody is at the other end and the open fails at once instead of hanging.
        const int unblock = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (unblock >= 0)
            close(unblock);
        // The join comes before read_ is used here, so the two threads do not touch it at the same
        // time.
        thread_.join();
        return read_;
    }

private:
    std::string path_;
    std::vector<uint8_t> read_;
    std::thread thread_;
};

// A case that leaves out toned gets a null pointer, and no image is then checked. For a FIFO toned
// serves as a flag, since the bytes come from the reader and not from a file of that name.
struct SpecialOutputCase {
    const char *name;
    std::function<std::string(const ScratchDirectory &)> make; // makes OUTPUT, returns its name
    std::vector<std::string> options;
    int exitStatus;
    const char *message; // in standard error
    fs::file_type endsAs;
    const char *toned; // the file that must then hold the toned image, if any
};

std::string MakeDevice(const ScratchDirectory &dir) {
    // ADD_FAILURE records the failure without returning, so it can stand in a function that has a
    // result; an ASSERT needs a void one.
    if (mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        ADD_FAILURE() << "mknod: " << std::strerror(errno);
    return dir / "null";
}

std::string MakeFifo(const ScratchDirectory &dir) {
    if (mkfifo((dir / "fifo").c_str(), 0666) != 0)
        ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
    return dir / "fifo";
}

// The link's text is relative and counts from the link's own directory. The target starts as three
// bytes that are no image, so a later match with the toned input shows that it was really
// rewritten.
std::string MakeLink(const ScratchDirectory &dir) {
    fs::create_directory(dir / "real");
    WriteFile(dir / "real/target.png", {'o', 'l', 'd'});
    fs::permissions(dir / "real/target.png", fs::perms(0640));
    fs::create_symlink("real/target.png", dir / "link.png");
    return dir / "link.png";
}

// missing.png is not made here; should a run create it through the link, the entries would differ
// from those taken before.
std::string MakeDanglingLink(const ScratchDirectory &dir) {
    fs::create_symlink("missing.png", dir / "link.png");
    return dir / "link.png";
}

// Only a regular file is written aside and renamed into place; anything
// else is opened and written in order, and a link is followed.
void ExpectEachEndsAsWhatItWas(const std::vector<SpecialOutputCase> &cases) {
    for (const SpecialOutputCase &c : cases) {
        ScratchDirectory dir;
        WritePng(dir / "in.png", VariedRgbPng(13, 7, 5));
        const std::string output = c.make(dir);
        // Taken once the input and the output exist, so it is the exact list that the run must
        // leave.
        const std::vector<std::string> before = dir.Entries();
        std::unique_ptr<FifoReader> reader;
        // Opening a FIFO for writing waits for a reader, so the reader has to be started before
        // the program.
        if (TypeOf(output) == fs::file_type::fifo)
            reader = std::make_unique<FifoReader>(output);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {dir / "in.png", output});
        ProgramResult result = RunRqSep(arguments);
        // Called even when the program refuses the FIFO, as the TIFF case expects, so that the
        // thread is released and joined.
        const std::vector<uint8_t> read = reader ? reader->Finish() : std::vector<uint8_t>{};

        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(TypeOf(output), c.endsAs) << c.name;
        EXPECT_EQ(dir.Entries(), before) << c.name << ": nothing added, nothing left behind";
        // Saved after the entries were compared, since fifo.png would count as an addition.
        if (reader && c.toned)
            WriteFile(dir / "fifo.png", read);
        if (c.toned) {
            EXPECT_TRUE(
                IsSepiaOf(ReadPng(dir / (reader ? "fifo.png" : c.toned)), ReadPng(dir / "in.png")))
                << c.name;
        }
    }
}

TEST(SpecialOutputs, ADeviceNodeStaysOne) {
    // The skip covers the device cases alone; FIFOs and links need no privilege and have a test of
    // their own.
    if (geteuid() != 0)
        GTEST_SKIP() << "mknod needs root";
    ExpectEachEndsAsWhatItWas({
        {"device node", MakeDevice, {"--format", "jpeg"}, 0, "", fs::file_type::character},
        {"device node, -n", MakeDevice, {"-n"}, 0, "", fs::file_type::character},
        {"device node, TIFF",
         MakeDevice,
         {"--format", "tiff"},
         1,
         "not through a pipe",
         fs::file_type::character},
    });
}

TEST(SpecialOutputs, FifosAndLinksStayWhatTheyWere) {
    // The links have three outcomes: followed and written, skipped under -n with exit status 0,
    // and refused with 1 when the link leads nowhere.
    ExpectEachEndsAsWhatItWas({
        {"FIFO with a reader", MakeFifo, {}, 0, "", fs::file_type::fifo, "fifo"},
        {"FIFO, TIFF",
         MakeFifo,
         {"--format", "tiff"},
         1,
         "not through a pipe",
         fs::file_type::fifo},
        {"link", MakeLink, {}, 0, "", fs::file_type::symlink, "real/target.png"},
        {"link, -n", MakeLink, {"-n"}, 0, "link.png exists; skipped", fs::file_type::symlink},
        {"dangling link",
         MakeDanglingLink,
         {},
         1,
         "link.png is a link to nothing",
         fs::file_type::symlink},
    });
}

// A link's target keeps its mode, and is written aside in its own
// directory, which is left as it was.
TEST(SpecialOutputs, ALinksTargetKeepsItsModeAndDirectory) {
    ScratchDirectory dir;
    fs::create_directory(dir / "real");
    WritePng(dir / "real/photo.png", VariedRgbPng(6, 5, 2));
    // Decoded before the run, which replaces these pixels.
    const Decoded original = ReadPng(dir / "real/photo.png");
    // A common umask such as 022 or 077 would not give a new file mode 0604, so finding it
    // afterwards means that it was carried over.
    fs::permissions(dir / "real/photo.png", fs::perms(0604));
    fs::create_symlink("real/photo.png", dir / "photo.png");

    ProgramResult result = RunRqSep({"-q", "--in-place", dir / "photo.png"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(TypeOf(dir / "photo.png"), fs::file_type::symlink);
    EXPECT_EQ(fs::read_symlink(dir / "photo.png"), "real/photo.png");
    EXPECT_TRUE(IsSepiaOf(ReadPng(dir / "real/photo.png"), original));
    EXPECT_EQ(fs::status(dir / "real/photo.png").permissions(), fs::perms(0604));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"photo.png", "real"}));
}

// Standard output by name and a shell's >(...) are pipes with no path.
TEST(SpecialOutputs, PipesNamedAsFilesCarryTheImage) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", VariedRgbPng(9, 4, 7));

    // Descriptor 1 is the capture file opened by StartRqSep, so what the program writes to
    // /dev/stdout comes back in named.out.
    ProgramResult named = RunRqSep({dir / "in.png", "/dev/stdout"});
    ASSERT_EQ(named.exitStatus, 0) << named.err;
    WriteFile(dir / "stdout.png", std::vector<uint8_t>(named.out.begin(), named.out.end()));
    EXPECT_TRUE(IsSepiaOf(ReadPng(dir / "stdout.png"), ReadPng(dir / "in.png")));

    RunOptions shell;
    // Bash by name, because >(...) is not part of the POSIX shell language.
    shell.program = "/bin/bash";
    // The paths arrive as $0, $1 and $2, so they need no escaping inside the script. The status is
    // saved before wait overwrites $?, and waiting for cat lets substituted.png be complete before
    // bash exits.
    ProgramResult substituted =
        RunRqSep({"-c", "\"$0\" \"$1\" >(cat > \"$2\"); status=$?; wait $!; exit $status",
                  ProgramDirectory() + "rq-sep", dir / "in.png", dir / "substituted.png"},
                 shell);
    ASSERT_EQ(substituted.exitStatus, 0) << substituted.err;
    EXPECT_TRUE(IsSepiaOf(ReadPng(dir / "substituted.png"), ReadPng(dir / "in.png")));
}

struct RefusedPlanCase {
    const char *name;
    std::vector<std::string> arguments; // relative to the directory
    const char *message;
    bool pipedList = false; // the list fed to standard input through a pipe
};

// Refused before anything is written, whichever way a file is named twice.
TEST(SpecialOutputs, OneFileUnderTwoNamesIsAUsageError) {
    // The messages repeat the names as they were typed. A hard link shares no spelling with its
    // twin, so comparing tidied paths would not catch it. In turn out, b.png and new.png do not
    // exist beforehand, so those cases cannot be settled by comparing existing files.
    const RefusedPlanCase cases[] = {
        {"in place, two spellings",
         {"-j", "1", "--in-place", "a.png", "./a.png"},
         "a.png and ./a.png are the same file"},
        {"in place, a hard link", {"--in-place", "a.png", "hard.png"}, "a.png and hard.png are"},
        {"into a directory, two spellings",
         {"-o", "out", "a.png", "sub/../a.png"},
         "a.png and sub/../a.png are the same file"},
        {"in place, a FIFO", {"--in-place", "fifo"}, "fifo is not a regular file"},
        {"-o with an image's name",
         {"a.png", "-o", "out.png"},
         "-o takes a directory; to name the output, write INPUT OUTPUT"},
        // the report is written from the start, over whatever it names
        {"--report, an input",
         {"--report", "a.png", "-o", "out", "./a.png"},
         "--report a.png would overwrite the input ./a.png"},
        {"--report, an input's hard link",
         {"--report", "hard.png", "--in-place", "a.png"},
         "--report hard.png would overwrite the input a.png"},
        {"--report, the input named",
         {"--report", "a.png", "a.png", "b.png"},
         "--report a.png would overwrite the input a.png"},
        {"--report, the output named",
         {"--report", "sub/../b.png", "a.png", "b.png"},
         "--report sub/../b.png would overwrite the output of a.png, b.png"},
        {"--report, an output",
         {"--report", "out/a.png", "-o", "./out", "a.png"},
         "--report out/a.png would overwrite the output of a.png, ./out/a.png"},
        {"--report, the list",
         {"--report", "./list", "--files-from", "list", "-o", "out"},
         "--report ./list would overwrite the list of names list"},
        {"--report, the piped list by its /dev name",
         {"--report", "/dev/stdin", "--files-from", "-", "-o", "out"},
         "--report /dev/stdin would overwrite the list of names standard input",
         true},
        {"--report, a FIFO that is the input",
         {"--report", "fifo", "-o", "out", "fifo"},
         "--report fifo would overwrite the input fifo"},
        {"--report, the first name listed",
         {"--report", "new.png", "--files-from", "list", "-o", "out"},
         "--report new.png would overwrite the input new.png"},
    };
    for (const RefusedPlanCase &c : cases) {
        ScratchDirectory dir;
        WritePng(dir / "a.png", VariedRgbPng(4, 4, 3));
        fs::create_hard_link(dir / "a.png", dir / "hard.png");
        // sub/../a.png resolves only while sub exists.
        fs::create_directory(dir / "sub");
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
        WriteFile(dir / "list", {'n', 'e', 'w', '.', 'p', 'n', 'g', '\n'});
        const std::vector<uint8_t> before = ReadFile(dir / "a.png");
        // Taken after the setup, so the comparison below also shows that a refused run did not
        // create out or new.png.
        const std::vector<std::string> entries = dir.Entries();
        RunOptions options;
        options.workingDirectory = dir.Path();
        if (c.pipedList)
            options.pipedInput = dir / "list";
        options.timeLimitSeconds = 20; // a refusal is at once; a report opened may wait

        ProgramResult result = RunRqSep(c.arguments, options);
        // Status 2 sets a refused command line apart from the 1 that other tests expect when a
        // file fails.
        EXPECT_EQ(result.exitStatus, 2) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(ReadFile(dir / "a.png"), before) << c.name;
        EXPECT_EQ(dir.Entries(), entries) << c.name;
    }
}

// Runs started together into one new nested -o all make it, and none loses
// a file to another's mkdir.
TEST(SpecialOutputs, RunsSideBySideShareANewOutputDirectory) {
    constexpr int Runs = 4, FilesEach = 3;
    // Fresh directories for each trial, as the runs can compete to create new/nested only while it
    // is missing; the overlap depends on timing, hence several trials.
    for (int trial = 0; trial < 3; ++trial) {
        ScratchDirectory in, out;
        std::vector<pid_t> started;
        for (int run = 0; run < Runs; ++run) {
            std::vector<std::string> arguments{"-q", "-o", out / "new/nested"};
            for (int i = 0; i < FilesEach; ++i) {
                // Numbering carries on from run to run, so names do not collide in the shared
                // output: run 2 has 6.png to 8.png.
                const std::string name = in / (std::to_string(run * FilesEach + i) + ".png");
                WritePng(name, VariedRgbPng(3, 3, run * FilesEach + i));
                arguments.push_back(name);
            }
            // The captures go into in, where they are not counted as outputs. The / binds tighter
            // than the +, so run 2 gets the files out2 and 2.
            started.push_back(
                StartRqSep(arguments, in / "out" + std::to_string(run), in / std::to_string(run)));
        }
        // Waiting begins after the last launch; waiting inside the loop above would run them one
        // after another.
        for (int run = 0; run < Runs; ++run)
            EXPECT_EQ(WaitForExit(started[run]), 0)
                << "trial " << trial << ": " << Slurp(in / std::to_string(run));
        // Four runs of three files make 12 entries; a lost output lowers the count and a temporary
        // left behind raises it.
        EXPECT_EQ(std::distance(fs::directory_iterator(out / "new/nested"), {}), Runs * FilesEach)
            << "trial " << trial;
    }
}

} // namespace
