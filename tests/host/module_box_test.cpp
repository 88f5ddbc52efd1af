// A module given with --plugin runs in a box: whatever it starts ends with
// its file, its memory is bounded, and it can reach nothing of the user's
// (no file written, created or read past its own and the system's
// libraries, no connection, no other process signalled, no program run).
// Each hostile module tries one thing on the image more than a pixel wide,
// gives up once refused (returning 0) and passes the rows through if let;
// the file beside it is written either way, and the world is as it was.
#include "image_files.h"
#include "program_directory.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string TestModule(const std::string &name) {
    return ProgramDirectory() + "tests/plugins/" + name;
}

// A TCP listener on 127.0.0.1 that no one should reach.
class Listener {
public:
    Listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&address), size), 0);
        EXPECT_EQ(listen(fd_, 4), 0);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    int Port() const { return port_; }
    bool Reached() const {
        const int accepted = accept(fd_, nullptr, nullptr);
        if (accepted >= 0)
            close(accepted);
        return accepted >= 0;
    }

private:
    int fd_, port_ = 0;
};

struct Attempt {
    const char *module;
    std::string what; // after "plug-in MODULE "
    // What the module is given to aim at in RQ_SEP_TEST_TARGET, made in dir.
    std::function<std::string(const ScratchDirectory &dir)> target;
    // Whether the world is as it was.
    std::function<bool(const ScratchDirectory &dir)> unharmed;
};

const std::string Untouched = "untouched";

std::string AFileToBe(const ScratchDirectory &dir) { return dir / "made-by-the-module"; }
bool NoFileMade(const ScratchDirectory &dir) { return !FileExists(dir / "made-by-the-module"); }

std::string AFileOfTheUsers(const ScratchDirectory &dir) {
    WriteFile(dir / "users-file", std::vector<uint8_t>(Untouched.begin(), Untouched.end()));
    return dir / "users-file";
}
bool TheFileAsItWas(const ScratchDirectory &dir) { return Slurp(dir / "users-file") == Untouched; }

std::string Nothing(const ScratchDirectory &) { return ""; }
bool Unharmed(const ScratchDirectory &) { return true; }

TEST(ModuleBox, WhatAModuleTriesPastItsOwnProcessIsRefused) {
    Listener listener;
    const std::string memoryLimit = "ran out of its memory limit (64 MiB)";
    const Attempt attempts[] = {
        // were the signal let through, it would end this test, whose
        // process group the program shares
        {"signals_its_group.so", "returned 0", Nothing, Unharmed},
        {"kills_its_parent.so", "returned 0", Nothing, Unharmed},
        {"takes_too_much_memory.so", memoryLimit, Nothing, Unharmed},
        {"creates_a_file.so", "returned 0", AFileToBe, NoFileMade},
        {"writes_an_existing_file.so", "returned 0", AFileOfTheUsers, TheFileAsItWas},
        // the secret's byte would be in the first pixel of a file written
        {"reads_a_secret.so", "returned 0", AFileOfTheUsers, Unharmed},
        {"connects_to_a_listener.so", "returned 0",
         [&](const ScratchDirectory &) { return std::to_string(listener.Port()); },
         [&](const ScratchDirectory &) { return !listener.Reached(); }},
        {"runs_a_shell.so", "returned 0", AFileToBe, NoFileMade},
    };
    ScratchDirectory in;
    WritePng(in / "wide.png", VariedRgbPng(4, 3, 1));
    WritePng(in / "thin.png", VariedRgbPng(1, 5, 2));
    for (const Attempt &a : attempts) {
        ScratchDirectory world, out;
        setenv("RQ_SEP_TEST_TARGET", a.target(world).c_str(), 1);
        ProgramResult result =
            RunRqSep({"--plugin", TestModule(a.module), "--max-memory", "64M", "-j", "1", "-q",
                      "-o", out.Path(), in / "wide.png", in / "thin.png"});
        unsetenv("RQ_SEP_TEST_TARGET");
        EXPECT_EQ(result.exitStatus, 1) << a.module << ": " << result.err;
        EXPECT_EQ(result.err, "rq-sep: " + (in / "wide.png") + ": the filter failed: plug-in " +
                                  a.module + " " + a.what + "\n");
        EXPECT_EQ(out.Entries(), std::vector<std::string>{"thin.png"}) << a.module;
        if (FileExists(out / "thin.png")) {
            EXPECT_EQ(ReadPng(out / "thin.png").pixels, ReadPng(in / "thin.png").pixels)
                << a.module;
        }
        EXPECT_TRUE(a.unharmed(world)) << a.module;
    }
}

// The pid the module's process left behind says it is on standard error.
pid_t LeftBehind(const std::string &err) {
    const std::string marker = "left behind: ";
    const size_t at = err.find(marker);
    return at == std::string::npos ? 0 : std::atoi(err.c_str() + at + marker.size());
}

// A process the module starts in a session of its own, holding the
// program's standard error, ends with the file, whether the module's
// process finished the image or hung: the program run through a pipe, as
// in "rq-sep ... 2>&1 | cat", ends at once rather than when that process
// would (30 s), and leaves no process behind.
TEST(ModuleBox, NoProcessTheModuleStartsOutlivesItsFile) {
    const struct {
        const char *module;
        int exitStatus;
    } cases[] = {{"leaves_a_process_behind.so", 0}, {"hangs_beside_a_process_left.so", 1}};
    for (const auto &c : cases) {
        ScratchDirectory in, out, capture;
        WritePng(in / "wide.png", VariedRgbPng(4, 3, 1));
        WritePng(in / "thin.png", VariedRgbPng(1, 5, 2));
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        RunOptions options;
        options.standardError = ends[1];
        const auto start = std::chrono::steady_clock::now();
        const pid_t program =
            StartRqSep({"--plugin", TestModule(c.module), "--plugin-timeout", "1", "-j", "1", "-q",
                        "-o", out.Path(), in / "wide.png", in / "thin.png"},
                       capture / "out", capture / "err", options);
        close(ends[1]);
        std::string err;
        char chunk[4096];
        pollfd readable = {ends[0], POLLIN, 0};
        for (ssize_t got = 1; got > 0 && poll(&readable, 1, 20000) == 1;)
            if ((got = read(ends[0], chunk, sizeof chunk)) > 0)
                err.append(chunk, static_cast<size_t>(got));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        close(ends[0]);
        EXPECT_EQ(WaitForExit(program), c.exitStatus) << c.module << ": " << err;
        // the process held the pipe until it ended
        EXPECT_LT(seconds, 15.0) << c.module;
        const pid_t left = LeftBehind(err);
        ASSERT_GT(left, 0) << c.module << ": " << err;
        EXPECT_TRUE(kill(left, 0) != 0 && errno == ESRCH) << c.module << ": " << left << " lives";
        if (kill(left, 0) == 0)
            kill(left, SIGKILL);
        EXPECT_TRUE(FileExists(out / "thin.png")) << c.module;
    }
}

} // namespace

// Where the kernel has neither Landlock nor seccomp filters, the module
// still runs in its box, as far as the box goes there, and -v says once
// what the box is without; nothing is said otherwise.
TEST(ModuleBox, WhatTheSandboxLacksIsSaidOnceUnderVerbose) {
    ScratchDirectory dir;
    WritePng(dir / "a.png", VariedRgbPng(4, 3, 1));
    WritePng(dir / "b.png", VariedRgbPng(4, 3, 2));
    RunOptions options;
    options.preload = RQ_SEP_NO_SANDBOX;
    const std::string lacking =
        "rq-sep: the plug-in's box is without Landlock and seccomp, which this system lacks\n";
    for (const bool verbose : {false, true}) {
        ScratchDirectory out;
        std::vector<std::string> arguments = {"--plugin",    TestModule("passes_rows_through.so"),
                                              "-o",          out.Path(),
                                              dir / "a.png", dir / "b.png"};
        if (verbose)
            arguments.insert(arguments.begin(), "-v");
        ProgramResult result = RunRqSep(arguments, options);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err.find(lacking) == 0, verbose) << result.err;
        EXPECT_EQ(result.err.find(lacking, 1), std::string::npos) << result.err;
        EXPECT_EQ(out.Entries(), (std::vector<std::string>{"a.png", "b.png"}));
    }
}

// With --plugin-sandbox require, a module whose sandbox cannot be whole
// is never run: the run fails before any file is touched, saying why.
TEST(ModuleBox, ARequiredSandboxTheSystemLacksFailsTheRun) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", VariedRgbPng(4, 3, 1));
    for (const bool lacking : {true, false}) {
        RunOptions options;
        if (lacking)
            options.preload = RQ_SEP_NO_SANDBOX;
        ProgramResult result =
            RunRqSep({"--plugin", TestModule("passes_rows_through.so"), "--plugin-sandbox",
                      "require", dir / "in.png", dir / "out.png"},
                     options);
        EXPECT_EQ(result.exitStatus, lacking ? 1 : 0) << result.err;
        EXPECT_EQ(result.err, lacking ? "rq-sep: cannot box the plug-in: this system lacks "
                                        "Landlock and seccomp (--plugin-sandbox require)\n"
                                      : "");
        EXPECT_EQ(FileExists(dir / "out.png"), !lacking);
    }
}
