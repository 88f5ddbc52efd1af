// How an output takes its name, by either path: only the complete file
// ever appears under it, and --no-clobber keeps a file that took the name
// while the output was being written.
#include "expected_sepia.h"
#include "image_files.h"
#include "output_paths.h"
#include "run_program.h"

#include "files/output_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class OutputNaming : public OverBothOutputPaths {};

// The names created in a directory while a run writes there.
std::vector<std::string> NamesCreatedDuring(const std::string &directory,
                                            const std::function<void()> &run) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(inotify_add_watch(watch, directory.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    run();
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[65536];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
        for (char *at = buffer; at < buffer + got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            names.push_back(event->len ? event->name : "");
            at += sizeof(inotify_event) + event->len;
        }
    close(watch);
    return names;
}

bool AnyTemporary(const std::vector<std::string> &names) {
    for (const std::string &name : names)
        if (name.rfind(".rq-sep-", 0) == 0)
            return true;
    return false;
}

// The named path shows itself by a temporary name in the directory; the
// unnamed path creates nothing but the output.
TEST_P(OutputNaming, TheOutputTakesItsPath) {
    ScratchDirectory in, out;
    WritePng(in / "in.png", VariedRgbPng(8, 8, 1));
    std::vector<std::string> created = NamesCreatedDuring(out.Path(), [&] {
        ProgramResult result = RunRqSep({in / "in.png", out / "out.png"}, Options());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
    });
    EXPECT_EQ(AnyTemporary(created), GetParam() == OutputPath::NamedTemporary);
    EXPECT_EQ(out.Entries(), std::vector<std::string>{"out.png"});
    EXPECT_TRUE(IsSepiaOf(ReadPng(out / "out.png"), ReadPng(in / "in.png")));
}

// Once complete the output is synced, and once named its folder, so that a
// power cut leaves the whole output under its name or nothing.
TEST_P(OutputNaming, TheOutputIsSyncedAndThenItsFolder) {
    ScratchDirectory in, out;
    WritePng(in / "in.png", VariedRgbPng(8, 8, 1));
    RunOptions options = Options();
    options.preload += (options.preload.empty() ? "" : ":") + std::string(RQ_SEP_RECORDS_FSYNC);
    options.workingDirectory = in.Path(); // where the log goes
    ProgramResult result = RunRqSep({in / "in.png", out / "out.png"}, options);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto line = [](const char *kind, const std::string &path) {
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
        return std::string(kind) + " " + std::to_string(status.st_dev) + " " +
               std::to_string(status.st_ino) + "\n";
    };
    const std::string synced = Slurp(in / "fsync.log");
    const size_t file = synced.find(line("file", out / "out.png"));
    const size_t folder = synced.find(line("folder", out.Path()));
    ASSERT_NE(file, std::string::npos) << "the output is not synced:\n" << synced;
    ASSERT_NE(folder, std::string::npos) << "its folder is not synced:\n" << synced;
    EXPECT_LT(file, folder) << synced;
}

// A file that takes the output's name after --no-clobber looked and before
// the output is complete stays as it is. The input is a FIFO, so that the
// name is taken while the program waits for the image.
TEST_P(OutputNaming, NoClobberKeepsAFileThatAppearsWhileTheOutputIsWritten) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", VariedRgbPng(16, 16, 2));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    pid_t run = StartRqSep({"-n", dir / "fifo", dir / "out.png"}, dir / "stdout", dir / "stderr",
                           Options());
    ASSERT_GT(run, 0);
    // the FIFO opens once the program has looked for the output and opens its input
    int fifo = -1;
    while ((fifo = open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK)) < 0 && !HasEnded(run))
        usleep(1000);
    ASSERT_GE(fifo, 0) << Slurp(dir / "stderr");
    ASSERT_EQ(fcntl(fifo, F_SETFL, 0), 0);
    WriteFile(dir / "out.png", {'t', 'h', 'e', 'i', 'r', 's'});
    const std::vector<uint8_t> image = ReadFile(dir / "in.png");
    EXPECT_EQ(write(fifo, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    close(fifo);
    EXPECT_EQ(WaitForExit(run), 0) << Slurp(dir / "stderr");
    EXPECT_EQ(ReadFile(dir / "out.png"), (std::vector<uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));
    EXPECT_NE(Slurp(dir / "stderr").find("out.png exists; skipped"), std::string::npos)
        << Slurp(dir / "stderr");
    EXPECT_EQ(dir.Entries(),
              (std::vector<std::string>{"fifo", "in.png", "out.png", "stderr", "stdout"}));
}

INSTANTIATE_TEST_SUITE_P(OutputPaths, OutputNaming, BothOutputPaths(), OutputPathName);

// The same race against the class itself: a commit that may not replace
// finds the name taken, leaves the file there and says so.
TEST(OutputFileCommit, WithoutReplacingKeepsAFileThatTookTheName) {
    ScratchDirectory dir;
    const std::string path = dir / "out";
    OutputFile output;
    ASSERT_FALSE(output.Create(path));
    ASSERT_GE(std::fputs("ours", output.Stream()), 0);
    WriteFile(path, {'t', 'h', 'e', 'i', 'r', 's'});
    bool existed = false;
    EXPECT_FALSE(output.Commit(false, &existed));
    EXPECT_TRUE(existed);
    EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out"});
}

TEST(OutputFileCommit, ReplacingTakesTheNameFromAFileThatTookIt) {
    ScratchDirectory dir;
    const std::string path = dir / "out";
    {
        OutputFile output;
        ASSERT_FALSE(output.Create(path));
        ASSERT_GE(std::fputs("ours", output.Stream()), 0);
        WriteFile(path, {'t', 'h', 'e', 'i', 'r', 's'});
        bool existed = true;
        EXPECT_FALSE(output.Commit(true, &existed));
        EXPECT_FALSE(existed);
    }
    EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{'o', 'u', 'r', 's'}));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out"});
}

} // namespace
