#include "image_files.h"
#include "program_directory.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>

namespace {

TEST(CommandLine, PrintsTheTitleInUtf8) {
    ProgramResult result = RunRqSep({"--title"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "セピア\n");
}

TEST(CommandLine, HelpAndVersion) {
    ProgramResult help = RunRqSep({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("Usage: rq-sep"), std::string::npos);
    EXPECT_NE(help.out.find("Exit status: 0"), std::string::npos);
    ProgramResult version = RunRqSep({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out.rfind("rq-sep ", 0), 0u) << version.out;
}

TEST(CommandLine, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"only-one.png"},
        {"a.png", "b.png", "c.png"},
        {"--no-such-option", "a.png", "b.png"},
        {"-j", "0", "a.png", "b.png"},
        {"-j", "many", "a.png", "b.png"},
        {"--jpeg-quality", "101", "a.png", "b.jpg"},
        {"--png-compression", "-1", "a.png", "b.png"},
        {"--max-pixels", "0", "a.png", "b.png"},
        {"-o"},
        {"-o", "dir"},
        {"a.png", "b.gif"},
        {"--title", "extra"},
    };
    for (const auto &arguments : cases) {
        ProgramResult result = RunRqSep(arguments);
        std::string shown;
        for (const std::string &a : arguments)
            shown += " " + a;
        EXPECT_EQ(result.exitStatus, 2) << shown;
        EXPECT_NE(result.err.find("rq-sep: "), std::string::npos) << shown;
        EXPECT_NE(result.err.find("--help"), std::string::npos) << shown;
    }
}

struct PluginCase {
    const char *module;
    const char *message;
};

TEST(CommandLine, ReportsPluginsThatCannotServe) {
    ScratchDirectory dir;
    PngLayout layout{3, 3, PNG_COLOR_TYPE_RGB};
    layout.samples.assign(27, 50);
    WritePng(dir / "in.png", layout);
    std::string here = ProgramDirectory();
    const PluginCase cases[] = {
        {"/nonexistent/RQ_SEP.so", "cannot load the plug-in"},
        {"tests/not_a_plugin.so", "is not a filter plug-in: it lacks FilterProc"},
        {"tests/failing_plugin.so", "the filter failed: the plug-in returned 0"},
    };
    for (const PluginCase &c : cases) {
        std::string path = c.module[0] == '/' ? c.module : here + c.module;
        ProgramResult result = RunRqSep({"--plugin", path, dir / "in.png", dir / "out.png"});
        EXPECT_EQ(result.exitStatus, 1) << c.module;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.module << ": " << result.err;
        EXPECT_FALSE(FileExists(dir / "out.png")) << c.module;
    }
}

// The installed program finds the installed module, wherever it is run from.
TEST(CommandLine, InstalledProgramFindsItsModule) {
    ScratchDirectory prefix;
    std::string install = std::string("\"") + RQ_SEP_CMAKE + "\" --install \"" + RQ_SEP_BUILD_DIR +
                          "\" --prefix \"" + prefix.Path() + "\" >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    EXPECT_TRUE(FileExists(prefix / "include/rq_sep.h"));
    std::string run =
        "cd / && \"" + prefix.Path() + "/bin/rq-sep\" --title > \"" + (prefix / "title") + "\"";
    ASSERT_EQ(std::system(run.c_str()), 0);
    std::vector<uint8_t> title = ReadFile(prefix / "title");
    EXPECT_EQ(std::string(title.begin(), title.end()), "セピア\n");
}

} // namespace
