/*
 * Runs the built rq-sep as a separate process and checks what its caller sees: exit status, text
 * on both output streams, and the files left behind. Status 2 goes with a refused command line or
 * file list, 1 with a plug-in that cannot be loaded or breaks the row rules, and 0 with success.
 * Tests call RunRqSep with an argument list, or std::system where a pipeline, a working directory
 * or an installed copy is needed. Those that write files do so in a ScratchDirectory of their own,
 * which the cases of a table share, so one case's leftovers can affect the next.
 */
#include "expected_sepia.h"
#include "image_files.h"
#include "program_directory.h"
#include "run_program.h"
#include "rq_sep.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

TEST(CommandLine, PrintsTheTitleInUtf8) {
    ProgramResult result = RunRqSep({"--title"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "セピア\n");
}

// Counted in characters, not bytes.
size_t Columns(const std::string &line) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so leaving them out counts one per
    // character: "セピア" is 9 bytes but 3 characters.
    return static_cast<size_t>(
        std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Help that was asked for is a success and belongs on standard output; the tests of usage errors
// expect status 2 and an empty standard output instead.
TEST(CommandLine, HelpAndVersion) {
    ProgramResult help = RunRqSep({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("Usage: rq-sep"), std::string::npos);
    EXPECT_NE(help.out.find("Exit status: 0"), std::string::npos);
    std::istringstream lines(help.out);
    // Every line of the help is measured, so an option text that grows past 80 characters fails
    // here and is quoted in the message.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(Columns(line), 80u) << "wider than a terminal: " << line;
    ProgramResult version = RunRqSep({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // The number is put together from the version macros, so a new release needs no edit here,
    // while the rest of the output, licence line included, is fixed.
    EXPECT_EQ(version.out, "rq-sep " + std::to_string(RQ_SEP_VERSION_MAJOR) + "." +
                               std::to_string(RQ_SEP_VERSION_MINOR) + "." +
                               std::to_string(RQ_SEP_VERSION_PATCH) + "\nLicence: MIT\n");
}

// One command line that must be refused before any work is done. The arguments leave out the
// program's name; an empty list stands for running it with none.
struct UsageCase {
    std::vector<std::string> arguments;
    const char *message; // the first line, after "rq-sep: "
};

// The file names in the table are mostly never created, so a case passes only if the fault in the
// arguments is reported ahead of any trouble opening a file. Numeric options are tried just
// outside their range: 101 for a limit of 100, 13 for 12, 86401 for 86400. 99999999999G is about
// 1.07e20 bytes, more than 64 bits hold, and must be refused, not wrapped to a small size. "-Zq"
// shows that bundled short options are taken one letter at a time, as only '-Z' is named.
TEST(CommandLine, UsageErrorsExitWithTwoAndSayWhy) {
    const UsageCase cases[] = {
        {{}, "expected an INPUT and an OUTPUT file"},
        {{"only-one.png"}, "expected an INPUT and an OUTPUT file"},
        {{"a.png", "b.png", "c.png"}, "too many files; use -o DIR for several inputs"},
        {{"--no-such-option", "a.png", "b.png"}, "unknown option '--no-such-option'"},
        {{"-j", "0", "a.png", "b.png"}, "--jobs takes a number from 1 to 1024, not '0'"},
        {{"-j", "many", "a.png", "b.png"}, "--jobs takes a number from 1 to 1024, not 'many'"},
        {{"--jpeg-quality", "101", "a.png", "b.jpg"},
         "--jpeg-quality takes a number from 1 to 100, not '101'"},
        {{"--png-compression", "-1", "a.png", "b.png"},
         "--png-compression takes a number from 0 to 12, not '-1'"},
        {{"--png-compression", "13", "a.png", "b.png"},
         "--png-compression takes a number from 0 to 12, not '13'"},
        {{"--max-pixels", "0", "a.png", "b.png"}, "--max-pixels takes a positive number, not '0'"},
        {{"--strength", "101", "a.png", "b.png"},
         "--strength takes a percentage from 0 to 100, not '101'"},
        {{"--strength", "-5", "a.png", "b.png"},
         "--strength takes a percentage from 0 to 100, not '-5'"},
        {{"--strength", "50%", "a.png", "b.png"},
         "--strength takes a percentage from 0 to 100, not '50%'"},
        {{"--jpeg-subsampling", "411", "a.jpg", "b.jpg"},
         "--jpeg-subsampling takes 444, 422 or 420, not '411'"},
        {{"--colour", "adobe", "a.jpg", "b.jpg"}, "--colour takes keep or srgb, not 'adobe'"},
        {{"--jpeg-optimize", "1", "a.jpg", "b.jpg"}, "--jpeg-optimize takes yes or no, not '1'"},
        {{"-o"}, "option '-o' needs a value"},
        {{"-o", "dir"}, "no input files"},
        {{"a.png", "b.gif"},
         "cannot tell the format of b.gif from its name; use .png, .jpg, .bmp, .tif or .webp, or "
         "--format"},
        {{"--title", "extra"}, "--title takes no files"},
        {{"-Zq", "a.png", "b.png"}, "unknown option '-Z'"},
        {{"--max-memory", "12X", "a.png", "b.png"},
         "--max-memory takes a size such as 512M or 2G, not '12X'"},
        {{"--max-memory", "0", "a.png", "b.png"},
         "--max-memory takes a size such as 512M or 2G, not '0'"},
        {{"--max-memory", "99999999999G", "a.png", "b.png"},
         "--max-memory takes a size such as 512M or 2G, not '99999999999G'"},
        // An empty value is an unset variable, never "nothing"
        {{"-o", "", "a.png", "b.png"}, "option '-o' needs a value, not an empty one"},
        {{"--output-dir=", "a.png"}, "option '--output-dir' needs a value, not an empty one"},
        {{"-j", "", "a.png", "b.png"}, "option '-j' needs a value, not an empty one"},
        {{"--jpeg-quality", "", "a.png", "b.jpg"},
         "option '--jpeg-quality' needs a value, not an empty one"},
        {{"--png-compression=", "a.png", "b.png"},
         "option '--png-compression' needs a value, not an empty one"},
        {{"--max-pixels", "", "a.png", "b.png"},
         "option '--max-pixels' needs a value, not an empty one"},
        {{"--max-memory", "", "a.png", "b.png"},
         "option '--max-memory' needs a value, not an empty one"},
        {{"--plugin", "", "a.png", "b.png"}, "option '--plugin' needs a value, not an empty one"},
        {{"--plugin-timeout", "0", "a.png", "b.png"},
         "--plugin-timeout takes a number of seconds from 1 to 86400, not '0'"},
        {{"--plugin-timeout", "86401", "a.png", "b.png"},
         "--plugin-timeout takes a number of seconds from 1 to 86400, not '86401'"},
        {{"--format", "gif", "a.png", "-"},
         "--format takes png, jpeg, bmp, tiff or webp, not 'gif'"},
        {{"--format", "png", "a.png", "b.jpg"}, "b.jpg is named as JPEG, but --format is PNG"},
        {{"--background", "white", "a.png", "b.jpg"},
         "--background takes a colour as #rrggbb, not 'white'"},
        {{"--files-from", "list", "a.png", "b.png"},
         "--files-from needs -o DIR, --suffix or --in-place"},
        {{"-0", "-o", "dir", "a.png"}, "-0 goes with --files-from"},
        {{"--in-place", "--format", "png", "a.jpg"},
         "--in-place keeps each file's name and format; use -o DIR with --format"},
        {{"-o", "dir", "-"}, "standard input can only be the INPUT of 'rq-sep INPUT OUTPUT'"},
        {{"--in-place"}, "no input files"},
        {{"--suffix", "sepia"}, "no input files"},
        {{"--suffix", "a/b", "a.png"}, "--suffix takes text without '/', not 'a/b'"},
        {{"--suffix=", "a.png"}, "option '--suffix' needs a value, not an empty one"},
        {{"--suffix", "sepia", "--in-place", "a.png"},
         "--suffix names new files; it does not go with --in-place"},
        {{"--in-place", "-o", "out", "a.png"},
         "-o DIR writes new files; it does not go with --in-place, which replaces each input "
         "where it is"},
        {{"--output-dir=out", "--in-place", "--files-from", "list"},
         "-o DIR writes new files; it does not go with --in-place, which replaces each input "
         "where it is"},
        {{"--in-place", "--page", "2", "pages.tif"},
         "--page N keeps one image of a file of several, so it does not go with --in-place, "
         "which would lose the others; use -o DIR"},
        {{"--page=1", "--in-place", "a.png"},
         "--page N keeps one image of a file of several, so it does not go with --in-place, "
         "which would lose the others; use -o DIR"},
        {{"-r", "a", "b.png"}, "-r needs -o DIR, under which each tree is mirrored"},
        {{"-r", "--suffix", "sepia", "a"}, "-r needs -o DIR, under which each tree is mirrored"},
        {{"-o", "dir", "--files-from", "/nonexistent/list"},
         "cannot read /nonexistent/list: No such file or directory"},
    };
    for (const UsageCase &c : cases) {
        ProgramResult result = RunRqSep(c.arguments);
        // Joins the arguments for the failure messages, since the cases run in one loop and a bare
        // mismatch would not say which one failed.
        std::string shown;
        for (const std::string &a : c.arguments)
            shown += " " + a;
        EXPECT_EQ(result.exitStatus, 2) << shown;
        // The whole of standard error is compared, not searched, so a second complaint or a stray
        // warning fails the case as well. Changing the wording of a message in the program means
        // changing its row in the table.
        EXPECT_EQ(result.err, "rq-sep: " + std::string(c.message) +
                                  "\nTry 'rq-sep --help' for more information.\n")
            << shown;
        EXPECT_EQ(result.out, "") << shown;
    }
}

// A list that never ends is refused as soon as what makes it wrong is read,
// not after taking all memory or spinning forever. Refused at its first
// name, nothing is written; later, what came before it is done.
TEST(CommandLine, EndlessFileListsAreRefusedAsTheyAreRead) {
    ScratchDirectory dir;
    WritePng(dir / "y.png", VariedRgbPng(3, 3, 1));
    // The command is a shell fragment in which "$0" stands for the program's path. It is placed
    // between single quotes below, so it must not contain a single quote itself.
    struct EndlessCase {
        const char *command, *message;
        // Whether y.png was accepted before the list went wrong, and so must have been filtered.
        // In those cases the message also ends by saying that nothing from there on was.
        bool firstDone;
    };
    // The four lists fail in different ways: a name repeated without end, empty names between
    // NULs, one name that never ends, and a good name followed by such a one. After C++ and shell
    // unquoting, tr receives \0 and turns the zero bytes into an unbroken run of "a" with no
    // newline, which passes the 4096-byte limit on a name.
    const EndlessCase cases[] = {
        {"yes y.png | \"$0\" -q --files-from - -o out",
         "y.png is listed twice in standard input; nothing from there on was filtered", true},
        {"\"$0\" -0 --files-from /dev/zero -o out",
         "/dev/zero has an empty name (two NULs in a row)", false},
        {"tr \"\\\\0\" a < /dev/zero | \"$0\" --files-from - -o out",
         "a name in standard input is longer than 4096 bytes", false},
        {"(echo y.png; tr \"\\\\0\" a < /dev/zero) | \"$0\" -q --files-from - -o out",
         "a name in standard input is longer than 4096 bytes; nothing from there on was filtered",
         true},
    };
    for (const EndlessCase &c : cases) {
        // The cases share one directory. Without this the y.png filtered by the first case would
        // still be there when the second checks that nothing was written.
        std::filesystem::remove_all(dir / "out");
        // The cd lets the lists name y.png without a path, which is also how the messages show it.
        // The appended 2>err applies to the last command of the pipeline, the program itself, and
        // that command's status is the pipeline's. timeout ends a run after 30 seconds with status
        // 124, so a program that kept reading fails the check for 2 instead of hanging the tests.
        const std::string run = "cd \"" + dir.Path() + "\" && timeout 30 sh -c '" + c.command +
                                " 2>err' \"" + ProgramDirectory() + "rq-sep\"";
        const int status = std::system(run.c_str());
        // std::system returns a wait status, not an exit code, so it must be unpacked; WIFEXITED
        // comes first because WEXITSTATUS means something only for a process that exited by
        // itself.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.command << ": " << status;
        EXPECT_EQ(Slurp(dir / "err"), "rq-sep: " + std::string(c.message) +
                                          "\nTry 'rq-sep --help' for more information.\n")
            << c.command;
        // Compared with the flag rather than just expected, so that an output written for a list
        // refused at its first name is a failure too.
        EXPECT_EQ(std::filesystem::exists(dir / "out/y.png"), c.firstDone) << c.command;
        if (c.firstDone) {
            // Existence alone would let a truncated or untoned file pass, so the pixels are
            // checked against the input as well.
            EXPECT_TRUE(IsSepiaOf(ReadPng(dir / "out/y.png"), ReadPng(dir / "y.png"))) << c.command;
        }
    }
}

// A plug-in and a piece of the message its failure must produce.
struct PluginCase {
    const char *module; // in the build's tests/plugins, unless a full path
    const char *message;
};

// A foreign module is checked, not trusted: each way of going wrong fails
// the file with its own message, before any row past the image is read.
TEST(CommandLine, RefusesPluginsThatMisbehave) {
    ScratchDirectory dir;
    PngLayout layout{4, 3, PNG_COLOR_TYPE_RGB};
    // 4 × 3 pixels of three samples make 36. The small size gives the messages their numbers:
    // valid rows are 0 to 2 and valid columns 0 to 3, so fetching row 3 or columns 0 to 4 is one
    // too far.
    layout.samples.assign(36, 50);
    WritePng(dir / "in.png", layout);
    const PluginCase cases[] = {
        {"/nonexistent/RQ_SEP.so", "rq-sep: cannot load the plug-in: /nonexistent/RQ_SEP.so"},
        {"no_routines.so", "no_routines.so is not a filter plug-in: it lacks FilterProc"},
        {"returns_zero.so", "the filter failed: plug-in returns_zero.so returned 0"},
        {"skips_a_row.so",
         "the filter failed: plug-in skips_a_row.so fetched row 2 out of order, before row 1"},
        {"wrong_last_column.so", "the filter failed: plug-in wrong_last_column.so fetched columns "
                                 "0 to 4 of a row of 4 pixels"},
        {"fetches_from_the_second_column.so",
         "the filter failed: plug-in fetches_from_the_second_column.so fetched columns 1 to 3 of a "
         "row of 4 pixels"},
        {"stores_too_few_rows.so",
         "the filter failed: plug-in stores_too_few_rows.so stored 2 of 3 rows"},
        {"fetches_past_the_height.so", "the filter failed: plug-in fetches_past_the_height.so "
                                       "fetched row 3 of an image of 3 rows"},
        {"calls_from_another_thread.so",
         "the filter failed: plug-in calls_from_another_thread.so called the row routines from "
         "another thread"},
        {"stores_past_the_height.so",
         "the filter failed: plug-in stores_past_the_height.so stored row 3 of an image of 3 rows"},
    };
    for (const PluginCase &c : cases) {
        // Modules built for the tests are found beside the program under test. The leading slash
        // marks the one path that is used as it stands, because it must not exist.
        std::string path =
            c.module[0] == '/' ? c.module : ProgramDirectory() + "tests/plugins/" + c.module;
        ProgramResult result = RunRqSep({"--plugin", path, dir / "in.png", dir / "out.png"});
        // Status 1, not 2: the command line itself is well formed, and it is the work on the file
        // that fails.
        EXPECT_EQ(result.exitStatus, 1) << c.module;
        // Searched for rather than compared, as more text may surround it, such as the system
        // loader's own reason for a module it cannot open.
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.module << ": " << result.err;
        // The directory must hold the input alone, so neither a partial output nor a temporary
        // file may remain. This also keeps each case's start the same as the first's.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.png"}) << c.module;
    }
}

// The contract lets a module fetch a few rows before it stores the first of
// them: each row must get its own alpha back, and a module that fetches
// further ahead than the host keeps rows for is refused by name.
TEST(CommandLine, AModuleThatFetchesAheadGetsEachRowsAlpha) {
    ScratchDirectory dir;
    // Seven rows are more than the four the host lets a module fetch without storing, so the
    // module that fetches everything first is bound to reach the limit.
    PngLayout layout{5, 7, PNG_COLOR_TYPE_RGB_ALPHA};
    // Alpha depends only on the row, rising from 20 in row 0 to 218 in row 6, so a row given its
    // neighbour's alpha is off by 33 across its whole width. Every sample stays within 8 bits.
    for (uint16_t y = 0; y < 7; ++y)
        for (uint16_t x = 0; x < 5; ++x)
            layout.samples.insert(layout.samples.end(),
                                  {static_cast<uint16_t>(x * 40), static_cast<uint16_t>(y * 30), 90,
                                   static_cast<uint16_t>(20 + y * 33)});
    WritePng(dir / "in.png", layout);
    const std::string plugins = ProgramDirectory() + "tests/plugins/";

    ProgramResult ahead =
        RunRqSep({"--plugin", plugins + "fetches_a_row_ahead.so", dir / "in.png", dir / "out.png"});
    // Stops here on failure, since the next line reads a file that would not have been written.
    ASSERT_EQ(ahead.exitStatus, 0) << ahead.err;
    // Pixels equal to the input's show that this module stores the colours it fetched, which
    // leaves the alpha pairing as the thing under test.
    EXPECT_EQ(ReadPng(dir / "out.png").pixels, ReadPng(dir / "in.png").pixels);

    ProgramResult tooFar = RunRqSep(
        {"--plugin", plugins + "fetches_every_row_first.so", dir / "in.png", dir / "far.png"});
    EXPECT_EQ(tooFar.exitStatus, 1);
    // Rows count from 0: rows 0 to 3 are the four held back, so the refusal comes at row 4, before
    // the end of the image.
    EXPECT_NE(tooFar.err.find("plug-in fetches_every_row_first.so fetched row 4 with 4 rows not "
                              "yet stored"),
              std::string::npos)
        << tooFar.err;
    EXPECT_FALSE(FileExists(dir / "far.png"));
}

// The installed program finds the installed module, wherever it is run from.
TEST(CommandLine, InstalledProgramFindsItsModule) {
    ScratchDirectory prefix;
    // Installs the build tree with CMake into a scratch prefix, so nothing on the system is
    // touched. The paths are quoted because they may contain spaces, and the progress listing is
    // discarded.
    std::string install = std::string("\"") + RQ_SEP_CMAKE + "\" --install \"" + RQ_SEP_BUILD_DIR +
                          "\" --prefix \"" + prefix.Path() + "\" >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    EXPECT_TRUE(FileExists(prefix / "include/rq_sep.h"));
    // Starting from the root directory means that a lookup relative to the working directory would
    // not find the installed files.
    std::string run =
        "cd / && \"" + prefix.Path() + "/bin/rq-sep\" --title > \"" + (prefix / "title") + "\"";
    ASSERT_EQ(std::system(run.c_str()), 0);
    std::vector<uint8_t> title = ReadFile(prefix / "title");
    // The redirected output is compared byte for byte, newline included, with the same title the
    // program in the build tree prints.
    EXPECT_EQ(std::string(title.begin(), title.end()), "セピア\n");
}

} // namespace
