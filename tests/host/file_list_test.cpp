/*
 * Feeds lists of file names to FileList and ReadFileList and checks the names that come back and
 * the exact error text. The list is usually a scratch file, and Next is called until it returns
 * nothing; the error string then tells a clean end, where it stays empty, from a refusal.
 * ReadFileList returns the names in one go and also refuses a name that appears twice. The last
 * test reads from a pipe that is still open for writing, to show that a name does not have to wait
 * for the end of the list.
 */
#include "cli/file_list.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <climits>
#include <future>

namespace {

struct ListCase {
    const char *name;
    // A literal converted by itself stops at its first NUL, so cases that hold one give their
    // length: "a.png\0b.png\0" is 5 + 1 + 5 + 1 = 12 bytes.
    std::string bytes;
    bool nulSeparated;
    std::vector<std::string> names; // read before the end or the refusal
    // LIST stands in for the path of the list, which is known only once the scratch directory
    // exists; the test puts the path in before comparing.
    std::string refusal;            // "" for a list read to its end
};

std::vector<ListCase> ListCases() {
    // Exactly the longest name that is accepted; the refused case adds one more 'n' to it.
    const std::string longest(PATH_MAX, 'n');
    return {
        {"empty", "", false, {}, ""},
        {"lines", "a.png\nb.png\n", false, {"a.png", "b.png"}, ""},
        {"no newline after the last", "a.png\nb.png", false, {"a.png", "b.png"}, ""},
        {"blank lines are spacing", "\n\na.png\n\n\nb.png\n\n", false, {"a.png", "b.png"}, ""},
        {"spaces are kept", " a b.png \n", false, {" a b.png "}, ""},
        {"NUL-separated", std::string("a.png\0b.png\0", 12), true, {"a.png", "b.png"}, ""},
        {"no NUL after the last", std::string("a.png\0b.png", 11), true, {"a.png", "b.png"}, ""},
        {"newlines inside NUL-separated names",
         std::string("a\nb.png\0\nc.png\0", 15),
         true,
         {"a\nb.png", "\nc.png"},
         ""},
        {"an empty NUL-separated name",
         std::string("a.png\0\0b.png\0", 13),
         true,
         {"a.png"},
         "LIST has an empty name (two NULs in a row)"},
        // the name would be cut short at the NUL, and another file's taken
        {"a NUL in a line",
         std::string("a.png\nb.png\0x\nc.png\n", 20),
         false,
         {"a.png"},
         "a line of LIST has a NUL in it; use -0 for NUL-separated names"},
        {"a name of PATH_MAX bytes", longest + "\nb.png\n", false, {longest, "b.png"}, ""},
        {"a name longer than PATH_MAX",
         "a.png\n" + longest + "n\nb.png\n",
         false,
         {"a.png"},
         "a name in LIST is longer than " + std::to_string(PATH_MAX) + " bytes"},
    };
}

// Each name as it was written; what makes the list wrong ends it where it
// is, with what came before still read.
TEST(FileList, ReadsNamesOneAtATime) {
    ScratchDirectory dir;
    for (const ListCase &c : ListCases()) {
        const std::string path = dir / "list";
        WriteFile(path, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        std::string error;
        FileList list(path, c.nulSeparated, &error);
        ASSERT_TRUE(list.Opened()) << c.name << ": " << error;
        std::vector<std::string> names;
        // Next returns nothing both at the end and at a refusal, so the loop stops either way and
        // the comparison of error below tells which it was.
        while (std::optional<std::string> name = list.Next(&error))
            names.push_back(*name);
        EXPECT_EQ(names, c.names) << c.name;
        std::string refusal = c.refusal;
        if (size_t at = refusal.find("LIST"); at != std::string::npos)
            refusal.replace(at, 4, path);
        EXPECT_EQ(error, refusal) << c.name;
        // A refused list still has names after the bad one, such as b.png after the empty name,
        // and a further call must not pick them up.
        EXPECT_EQ(list.Next(&error), std::nullopt) << c.name << ": read on after its end";
    }
}

TEST(FileList, ReadFileListTakesTheWholeListAndRefusesANameTwice) {
    ScratchDirectory dir;
    // The last list has no newline, so the length limit has to hold for an unfinished final name
    // as well.
    const std::pair<std::string, std::string> cases[] = {
        {"a.png\nb.png", ""},
        {"a.png\nb.png\na.png\n", "a.png is listed twice in LIST"},
        {"a.png\n" + std::string(PATH_MAX + 1, 'n'), "a name in LIST is longer than 4096 bytes"},
    };
    for (const auto &[bytes, refusal] : cases) {
        WriteFile(dir / "list", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        std::string error;
        std::optional<std::vector<std::string>> names = ReadFileList(dir / "list", false, &error);
        std::string expected = refusal;
        if (size_t at = expected.find("LIST"); at != std::string::npos)
            expected.replace(at, 4, dir / "list");
        // A refusal must yield no list at all, not the names read before it, unlike reading with
        // Next.
        EXPECT_EQ(names.has_value(), refusal.empty()) << bytes;
        EXPECT_EQ(error, expected) << bytes;
        // Just the first case gets here, so its two names can be written out.
        if (names) {
            EXPECT_EQ(*names, (std::vector<std::string>{"a.png", "b.png"}));
        }
    }
}

TEST(FileList, SaysWhyItCannotBeRead) {
    ScratchDirectory dir;
    std::string error;
    // A missing file already fails in the constructor, so the error is there without a call to
    // Next.
    FileList missing(dir / "missing", false, &error);
    EXPECT_FALSE(missing.Opened());
    EXPECT_EQ(error, "cannot read " + dir / "missing" + ": No such file or directory");

    // a folder opens, and fails at its first read
    error.clear();
    FileList folder(dir.Path(), false, &error);
    ASSERT_TRUE(folder.Opened()) << error;
    EXPECT_EQ(folder.Next(&error), std::nullopt);
    EXPECT_EQ(error, "cannot read " + dir.Path() + ": Is a directory");
}

// A name is handed on as soon as its separator is read, while the writer
// of the list is still at work.
TEST(FileList, GivesANameBeforeTheListEnds) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Seven bytes make one finished name and the start of a second, with the writing end left
    // open.
    ASSERT_EQ(write(ends[1], "a.png\nb", 7), 7);
    std::string error;
    // Opening the /dev/fd path gives the list a descriptor of its own, which is why ends[0] can be
    // closed right after.
    FileList list("/dev/fd/" + std::to_string(ends[0]), false, &error);
    ASSERT_TRUE(list.Opened()) << error;
    close(ends[0]);
    // The read runs on its own thread so that a reader stuck on the pipe shows up as a timeout; a
    // deferred call would not start until get().
    std::future<std::optional<std::string>> first =
        std::async(std::launch::async, [&] { return list.Next(&error); });
    const bool promptly = first.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    close(ends[1]); // a reader that waits for the end gets it now
    EXPECT_TRUE(promptly) << "waited for the end of the list";
    // get() waits for the thread to finish, so list and error are again used by one thread at a
    // time from here on.
    EXPECT_EQ(first.get(), "a.png");
    // No newline ever follows the b; closing the writing end is what completes this name.
    EXPECT_EQ(list.Next(&error), "b");
    EXPECT_EQ(error, "");
}

} // namespace
