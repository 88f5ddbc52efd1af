// A module given with --plugin runs in a process of its own: whatever it
// does there (crash, exit, hang, hand over a buffer the host cannot use,
// break the row contract) fails its file alone, the module named, while
// the rest of the batch is written by a new process.
#include "image_files.h"
#include "program_directory.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>

namespace {

std::string TestModule(const std::string &name) {
    return ProgramDirectory() + "tests/plugins/" + name;
}

struct IsolatedCase {
    const char *module;
    std::string what;      // after "plug-in MODULE "
    std::string otherwise; // what may be said instead, where not empty
};

// Under AddressSanitizer a crash is its report, then exit status 1 or,
// when the report itself is cut short, an abort.
#ifdef __SANITIZE_ADDRESS__
const char CrashMessage[] = "exited with status 1 before it finished the image";
const char CrashMessageOtherwise[] = "crashed (Aborted) before it finished the image";
#else
const char CrashMessage[] = "crashed (Segmentation fault) before it finished the image";
const char CrashMessageOtherwise[] = "";
#endif

// Whether text ends with end.
bool EndsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Isolation, AMisbehavingModuleFailsItsFileAndTheBatchGoesOn) {
    const IsolatedCase cases[] = {
        {"stores_without_fetching.so", "stored row 0 before fetching it"},
        {"stores_before_fetching.so", "stored row 1 before fetching it"},
        {"gives_a_null_buffer.so", "gave a row buffer the host cannot write to"},
        {"gives_a_read_only_buffer.so", "gave a row buffer the host cannot write to"},
        {"stores_from_a_null_buffer.so", "gave a row buffer the host cannot read"},
        {"gives_a_short_buffer.so", "gave a row buffer shorter than a row of 12 bytes"},
        {"exits_mid_run.so", "exited with status 0 before it finished the image"},
        {"crashes_mid_run.so", CrashMessage, CrashMessageOtherwise},
        {"hangs_mid_run.so",
         "made no progress for 1 second (--plugin-timeout) before it finished the image"},
        {"calls_from_another_thread.so", "called the row routines from another thread"},
        // in words the host chose, not the terminal's controls it was sent
        {"speaks_for_its_process.so", "gave a row buffer the host cannot write to"},
    };
    ScratchDirectory in;
    // The modules misbehave only on images wider than a pixel; the largest
    // file goes first, so the others each need a process of their own.
    WritePng(in / "wide.png", VariedRgbPng(4, 3, 1));
    WritePng(in / "thin-a.png", VariedRgbPng(1, 5, 2));
    WritePng(in / "thin-b.png", VariedRgbPng(1, 4, 3));
    for (const IsolatedCase &c : cases) {
        ScratchDirectory out;
        ProgramResult result =
            RunRqSep({"--plugin", TestModule(c.module), "--plugin-timeout", "1", "-j", "1", "-q",
                      "-o", out.Path(), in / "wide.png", in / "thin-a.png", in / "thin-b.png"});
        EXPECT_EQ(result.exitStatus, 1) << c.module;
        // what the module's own process printed (a sanitizer's report) may come first
        const std::string failed =
            "rq-sep: " + (in / "wide.png") + ": the filter failed: plug-in " + c.module + " ";
        EXPECT_TRUE(EndsWith(result.err, failed + c.what + "\n") ||
                    (!c.otherwise.empty() && EndsWith(result.err, failed + c.otherwise + "\n")))
            << c.module << ": expected " << c.what << "\n"
            << result.err;
        EXPECT_TRUE(std::count(result.err.begin(), result.err.end(), '\n') == 1 ||
                    result.err.find("Sanitizer") != std::string::npos)
            << result.err;
        EXPECT_EQ(out.Entries(), (std::vector<std::string>{"thin-a.png", "thin-b.png"}))
            << c.module;
        for (const char *thin : {"thin-a.png", "thin-b.png"}) {
            if (!FileExists(out / thin))
                continue;
            EXPECT_EQ(ReadPng(out / thin).pixels, ReadPng(in / thin).pixels) << c.module << thin;
        }
    }
}

// The title is the contract's 7 bytes, however many the module writes,
// and a terminal's control sequence in it is shown, not obeyed.
TEST(Isolation, TheTitleIsCutAndEscaped) {
    ProgramResult result = RunRqSep({"--plugin", TestModule("has_a_long_title.so"), "--title"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "\"\\x1b[2Jxx\"\n");
}

// Our own module in a process of its own says what it says in ours.
TEST(Isolation, OurModuleIsolatedGivesItsTitle) {
    ProgramResult result = RunRqSep({"--isolate", "--title"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "セピア\n");
}

// A module that cannot be loaded is said so before any file is touched.
TEST(Isolation, AModuleThatDoesNotLoadFailsTheRun) {
    ScratchDirectory dir;
    WritePng(dir / "in.png", VariedRgbPng(4, 3, 1));
    ProgramResult result =
        RunRqSep({"--plugin", TestModule("no_routines.so"), dir / "in.png", dir / "out.png"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "rq-sep: " + TestModule("no_routines.so") +
                              " is not a filter plug-in: it lacks "
                              "FilterProc\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.png"});
}

} // namespace
