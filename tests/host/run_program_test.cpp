// The harness that starts the program: what it starts it with, and that a
// run which hangs fails its test rather than the whole suite.
#include "run_program.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace {

// The hexadecimal mask of a /proc/PID/status line such as "SigIgn:".
std::string StatusField(const std::string &status, const std::string &field) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(field, 0) == 0)
            return line.substr(line.find_first_not_of(" \t", field.size()));
    return "";
}

TEST(RunProgram, StartsTheProgramWithDefaultSignalsNoneBlocked) {
    // as a shell starts a background job, and as a test may leave things
    struct sigaction ignore {
    }, saved[3];
    ignore.sa_handler = SIG_IGN;
    const int ignored[] = {SIGINT, SIGQUIT, SIGPIPE};
    for (int i = 0; i < 3; ++i)
        sigaction(ignored[i], &ignore, &saved[i]);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);

    RunOptions cat;
    cat.program = "/bin/cat";
    const ProgramResult result = RunRqSep({"/proc/self/status"}, cat);

    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    for (int i = 0; i < 3; ++i)
        sigaction(ignored[i], &saved[i], nullptr);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(StatusField(result.out, "SigIgn:"), "0000000000000000") << result.out;
    EXPECT_EQ(StatusField(result.out, "SigBlk:"), "0000000000000000") << result.out;
}

TEST(RunProgram, KillsARunPastItsTimeLimitAndFailsTheTest) {
    for (bool measurePeak : {false, true}) {
        SCOPED_TRACE(measurePeak ? "through peak_memory" : "directly");
        RunOptions sleeper;
        sleeper.program = "/bin/sleep";
        sleeper.timeLimitSeconds = 1;
        sleeper.measurePeak = measurePeak;
        ProgramResult result{};
        EXPECT_NONFATAL_FAILURE(result = RunRqSep({"60"}, sleeper), "was killed");
        EXPECT_EQ(result.signal, SIGKILL);
    }
}

} // namespace
