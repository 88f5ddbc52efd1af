// --files-from read as the run goes: files are toned while the list is
// still being written, and a name the list should not hold ends it there,
// with what came before it done.
#include "expected_sepia.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// generous: a run on a loaded machine; only a broken build waits this long
constexpr std::chrono::seconds Patience{60};

bool WaitFor(const std::function<bool()> &done) {
    for (const Clock::time_point end = Clock::now() + Patience; Clock::now() < end;) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The writing end of a FIFO that rq-sep reads its list from, written a
// name at a time.
class SlowList {
public:
    explicit SlowList(const std::string &path) : path_(path) {
        ignored_ = std::signal(SIGPIPE, SIG_IGN); // a run that ended is the test's to report
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    ~SlowList() {
        if (writer_ >= 0)
            close(writer_);
        std::signal(SIGPIPE, ignored_);
    }
    // Once the run has opened the list for reading.
    bool Open() {
        return WaitFor([&] {
            writer_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            return writer_ >= 0;
        });
    }
    void Add(const std::string &name) {
        const std::string line = name + "\n";
        EXPECT_EQ(write(writer_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    void End() {
        close(writer_);
        writer_ = -1;
    }

private:
    std::string path_;
    int writer_ = -1;
    void (*ignored_)(int) = SIG_DFL;
};

TEST(FilesFrom, TheFirstFileIsTonedBeforeTheListEnds) {
    ScratchDirectory in, out;
    WritePng(in / "first.png", VariedRgbPng(5, 4, 1));
    WritePng(in / "second.png", VariedRgbPng(4, 5, 2));
    SlowList list(in / "list");
    const pid_t run = StartRqSep({"-q", "-j", "3", "--files-from", in / "list", "-o", out.Path()},
                                 in / "out.txt", in / "err.txt");
    ASSERT_GT(run, 0);
    ASSERT_TRUE(list.Open());
    list.Add(in / "first.png");
    const bool tonedFirst = WaitFor([&] { return std::filesystem::exists(out / "first.png"); });
    EXPECT_FALSE(HasEnded(run));
    list.Add(in / "second.png");
    list.End();
    EXPECT_TRUE(tonedFirst) << "the list was read to its end first";
    EXPECT_EQ(WaitForExit(run), 0) << Slurp(in / "err.txt");
    EXPECT_TRUE(IsSepiaOf(ReadPng(out / "first.png"), ReadPng(in / "first.png")));
    EXPECT_TRUE(IsSepiaOf(ReadPng(out / "second.png"), ReadPng(in / "second.png")));
}

// Ctrl-C or a cluster's SIGTERM while the run waits on its list ends it as
// a shell expects, with the files done kept and nothing half-written left,
// whether the list is read on a thread of its own or, with no thread to
// spare, by the one toning the files.
TEST(FilesFrom, AnEndingSignalWhileTheListIsReadEndsTheRun) {
    const struct {
        int signal;
        const char *preload;
    } cases[] = {{SIGINT, ""}, {SIGTERM, ""}, {SIGINT, RQ_SEP_NO_THREADS}};
    for (const auto &c : cases) {
        const std::string shown =
            std::string(strsignal(c.signal)) + (*c.preload ? ", no threads" : "");
        ScratchDirectory in, out;
        WritePng(in / "first.png", VariedRgbPng(5, 4, 1));
        SlowList list(in / "list");
        RunOptions options;
        options.preload = c.preload;
        const pid_t run = StartRqSep({"-q", "--files-from", in / "list", "-o", out.Path()},
                                     in / "out.txt", in / "err.txt", options);
        ASSERT_GT(run, 0) << shown;
        ASSERT_TRUE(list.Open()) << shown;
        list.Add(in / "first.png");
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(out / "first.png"); })) << shown;
        kill(run, c.signal);
        EXPECT_TRUE(WaitFor([&] { return HasEnded(run); }))
            << shown << ": still waiting on the list";
        kill(run, SIGKILL);
        const ChildEnd end = WaitForChild(run);
        EXPECT_EQ(end.signal, c.signal) << shown;
        EXPECT_EQ(out.Entries(), std::vector<std::string>{"first.png"}) << shown;
    }
}

struct StopCase {
    const char *name;
    std::vector<std::string> options;  // besides -q and the list
    std::vector<std::string> operands; // in the input folder
    std::vector<std::string> listed;   // in the input folder, but for "{out}/"
    std::vector<std::string> outputs;  // what is written, in the output folder
    std::string message;               // {in}, {out} and {list} for the paths
};

// Whatever -j, the files listed before a refused name are done and none
// after it; the run is a usage error, said last.
TEST(FilesFrom, ANameRefusedMidListStopsTheListThere) {
    const StopCase cases[] = {
        {"a name listed twice",
         {"-o", "{out}"},
         {},
         {"a.png", "b.png", "a.png", "c.png"},
         {"a.png", "b.png"},
         "{in}/a.png is listed twice in {list}"},
        {"an operand listed",
         {"-o", "{out}"},
         {"c.png"},
         {"a.png", "c.png", "b.png"},
         {"a.png", "c.png"},
         "{in}/c.png and {in}/c.png are the same file; name it once"},
        {"an output listed as an input",
         {"-o", "{out}"},
         {},
         {"a.png", "b.png", "{out}/a.png", "c.png"},
         {"a.png", "b.png"},
         "{in}/a.png and {out}/a.png would both be written to {out}/a.png"},
        {"a file in a listed folder, listed",
         {"-r", "-o", "{out}"},
         {},
         {"", "b.png"},
         {"a.png", "b.png", "c.png"},
         "{in}/b.png and {in}/b.png are the same file; name it once"},
        // on a pipe, the names it was read for would be lost to it
        {"the list itself",
         {"-o", "{out}"},
         {},
         {"a.png", "list", "b.png"},
         {"a.png"},
         "{in}/list is the list of names, so it cannot be an input"},
        // the report is open by the time a name is read, a link's file made
        {"the report, listed",
         {"-o", "{out}", "--report", "{in}/report"},
         {},
         {"a.png", "b.png", "report", "c.png"},
         {"a.png", "b.png"},
         "--report {in}/report would overwrite the input {in}/report"},
        {"the file the report's link made, listed",
         {"-o", "{out}", "--report", "{in}/link"},
         {},
         {"a.png", "b.png", "linked", "c.png"},
         {"a.png", "b.png"},
         "--report {in}/link would overwrite the input {in}/linked"},
        {"a name longer than PATH_MAX",
         {"-o", "{out}"},
         {},
         {"a.png", "b.png", std::string(5000, 'n'), "c.png"},
         {"a.png", "b.png"},
         "a name in {list} is longer than 4096 bytes"},
    };
    for (const char *jobs : {"1", "4"}) {
        for (const StopCase &c : cases) {
            ScratchDirectory in, out;
            for (const char *name : {"a.png", "b.png", "c.png"})
                WritePng(in / name, VariedRgbPng(6, 5, static_cast<unsigned>(name[0])));
            std::filesystem::create_symlink("linked", in / "link");
            auto placed = [&](std::string text) {
                for (const auto &[from, to] :
                     {std::pair{"{in}", in.Path()}, {"{out}", out.Path()}, {"{list}", in / "list"}})
                    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos;
                         at += to.size())
                        text.replace(at, std::string(from).size(), to);
                return text;
            };
            std::string list;
            for (const std::string &name : c.listed)
                list += name.rfind("{out}/", 0) == 0 ? placed(name) + "\n" : in / name + "\n";
            WriteFile(in / "list", std::vector<uint8_t>(list.begin(), list.end()));
            std::vector<std::string> arguments = {"-q", "-j", jobs, "--files-from", in / "list"};
            for (const std::string &option : c.options)
                arguments.push_back(placed(option));
            for (const std::string &operand : c.operands)
                arguments.push_back(in / operand);

            const ProgramResult result = RunRqSep(arguments);
            const std::string shown = std::string(c.name) + ", -j " + jobs;
            EXPECT_EQ(result.exitStatus, 2) << shown;
            EXPECT_EQ(result.err, "rq-sep: " + placed(c.message) +
                                      "; nothing from there on was filtered\n"
                                      "Try 'rq-sep --help' for more information.\n")
                << shown;
            EXPECT_EQ(out.Entries(), c.outputs) << shown;
            for (const std::string &name : out.Entries())
                EXPECT_TRUE(IsSepiaOf(ReadPng(out / name), ReadPng(in / name))) << shown;
        }
    }
}

} // namespace
