// Where a batch's outputs go: --suffix beside the inputs or in -o, and -r
// mirroring trees, judged by the files that appear.
#include "expected_sepia.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Every file below root, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string &root) {
    std::vector<std::string> files;
    // The iterator does not go into linked folders, and is_directory follows a link, so a link to
    // a folder is neither entered nor listed. Empty folders do not show either.
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.push_back(fs::relative(entry.path(), root).string());
    // Directory order is unspecified. Sorting goes by bytes, where '-' comes before '.', so
    // expected lists must have "a-sepia.png" ahead of "a.png".
    std::sort(files.begin(), files.end());
    return files;
}

struct NamingCase {
    const char *what;
    std::vector<std::string> inputs; // made as small PNGs, in the scratch directory
    std::vector<std::string> options;
    std::vector<std::string> expected; // every file afterwards, inputs included
};

TEST(OutputNames, SuffixNamesOutputsBesideTheirInputsOrInTheOutputDirectory) {
    // The suffix goes before the last extension, and the dot that begins a hidden file's name
    // starts no extension. With -o the input's folder is dropped: sub/b.png becomes
    // out/b-sepia.png.
    const NamingCase cases[] = {
        {"beside",
         {"a.png", "sub/b.png"},
         {"--suffix", "sepia"},
         {"a-sepia.png", "a.png", "sub/b-sepia.png", "sub/b.png"}},
        {"in -o",
         {"a.png", "sub/b.png"},
         {"--suffix", "sepia", "-o", "out"},
         {"a.png", "out/a-sepia.png", "out/b-sepia.png", "sub/b.png"}},
        {"with --format",
         {"a.png"},
         {"--suffix", "sepia", "--format", "jpeg"},
         {"a-sepia.jpg", "a.png"}},
        {"the last extension only", {"a.b.png"}, {"--suffix", "x"}, {"a.b-x.png", "a.b.png"}},
        {"no extension", {"photo"}, {"--suffix", "x"}, {"photo", "photo-x"}},
        {"a dot file", {".hidden"}, {"--suffix", "x"}, {".hidden", ".hidden-x"}},
    };
    for (const NamingCase &c : cases) {
        // A directory for each case, since the listing at the end must hold nothing from another.
        ScratchDirectory dir;
        std::vector<std::string> arguments = c.options;
        // The table cannot know the scratch directory's path, so "out" stands in for it. Any
        // option with exactly that text is replaced.
        for (std::string &option : arguments)
            if (option == "out")
                option = dir / "out";
        for (const std::string &input : c.inputs) {
            fs::create_directories(fs::path(dir / input).parent_path());
            // A PNG whatever its name, even for "photo" and ".hidden".
            WritePng(dir / input, VariedRgbPng(3, 2, 1));
            arguments.push_back(dir / input);
        }
        ProgramResult result = RunRqSep(arguments);
        EXPECT_EQ(result.exitStatus, 0) << c.what << ": " << result.err;
        // The full listing is compared, so a stray output fails the case as surely as a missing
        // one.
        EXPECT_EQ(FilesBelow(dir.Path()), c.expected) << c.what;
    }
}

// A tree with two files of one name, which -o alone refuses, a file that
// is no image by its name, and a link to a folder outside it.
TEST(OutputNames, RecursiveMirrorsEachTreeUnderTheOutputDirectory) {
    ScratchDirectory in, outside, out;
    for (const char *name : {"a/x.png", "b/x.png", "b/deep/y.png", "top.png"}) {
        fs::create_directories(fs::path(in / name).parent_path());
        WritePng(in / name, VariedRgbPng(4, 3, 2));
    }
    // One byte that is no image: it has to be passed over without making the run fail.
    WriteFile(in / "notes.txt", {'n'});
    WritePng(outside / "z.png", VariedRgbPng(2, 2, 3));
    // If the link were followed, z.png would appear in the mirrored tree.
    fs::create_directory_symlink(outside.Path(), in / "linked");
    // Stands outside the tree, for the case that mixes a tree with a single file.
    WritePng(out / "single.png", VariedRgbPng(2, 2, 4));

    struct Case {
        const char *what;
        std::vector<std::string> arguments;
        std::vector<std::string> expected;
    } cases[] = {
        {"one tree", {in.Path()}, {"a/x.png", "b/deep/y.png", "b/x.png", "top.png"}},
        {"a tree and a file",
         {in / "b", out / "single.png"},
         {"deep/y.png", "single.png", "x.png"}},
        {"with a suffix", {"--suffix", "s", in / "a"}, {"x-s.png"}},
        {"with a format", {"--format", "bmp", in / "b"}, {"deep/y.bmp", "x.bmp"}},
    };
    for (const Case &c : cases) {
        // A fresh target for each case, so that no outputs of an earlier one are listed.
        ScratchDirectory target;
        std::vector<std::string> arguments = {"-r", "-o", target.Path()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ProgramResult result = RunRqSep(arguments);
        EXPECT_EQ(result.exitStatus, 0) << c.what << ": " << result.err;
        EXPECT_EQ(FilesBelow(target.Path()), c.expected) << c.what;
    }
    ScratchDirectory target;
    ASSERT_EQ(RunRqSep({"-q", "-r", "-o", target.Path(), in.Path()}).exitStatus, 0);
    // The names were checked above; this makes sure that a file deep in the tree was really toned
    // from its own input.
    EXPECT_TRUE(IsSepiaOf(ReadPng(target / "b/deep/y.png"), ReadPng(in / "b/deep/y.png")));
}

// An output folder inside the tree is no part of it, however -o names it
// and whether the tree is an operand or read from a list after the folder
// was made: a second run tones the tree again, not its own outputs.
TEST(OutputNames, RecursiveLeavesTheOutputDirectoryOutOfTheTree) {
    const struct {
        const char *what;
        std::string output; // below the scratch folder
        bool listed;
    } cases[] = {
        {"inside", "tree/toned", false},     {"by another spelling", "tree/./sub/../toned", false},
        {"through a link", "link", false},   {"a tree listed", "tree/toned", true},
        {"deeper", "tree/sub/toned", false},
    };
    for (const auto &c : cases) {
        ScratchDirectory dir;
        for (const char *name : {"tree/a.png", "tree/sub/b.png"}) {
            fs::create_directories(fs::path(dir / name).parent_path());
            // The character after "tree/" is the seed, 'a' or 's', so the two images differ.
            WritePng(dir / name, VariedRgbPng(4, 3, static_cast<unsigned>(name[5])));
        }
        // The link leads to tree/toned, so the outputs are looked for there.
        const std::string output = c.output == "link" ? "tree/toned" : c.output;
        // Made before the first run, so the folder is already in the tree when rq-sep reads it.
        // The spelling through sub/.. needs tree/sub, which the loop above has made.
        fs::create_directories(dir / output);
        fs::create_directory_symlink(dir / "tree/toned", dir / "link");
        WriteFile(dir / "list", {'t', 'r', 'e', 'e', '\n'});
        RunOptions options;
        // The operand, the list, its one entry and -o are all relative names and resolve from
        // here.
        options.workingDirectory = dir.Path();
        std::vector<std::string> arguments = {"-q", "-r", "-o", c.output};
        if (c.listed)
            arguments.insert(arguments.end(), {"--files-from", "list"});
        else
            arguments.push_back("tree");
        // The first run leaves toned files inside the tree. If the second took them as inputs,
        // they would come out again one level deeper, as toned/a.png below the output folder.
        for (int run = 1; run <= 2; ++run) {
            const ProgramResult result = RunRqSep(arguments, options);
            EXPECT_EQ(result.exitStatus, 0) << c.what << ", run " << run << ": " << result.err;
        }
        EXPECT_EQ(FilesBelow(dir / output), (std::vector<std::string>{"a.png", "sub/b.png"}))
            << c.what;
        // Also shows that the second run started from the original: a file toned twice would not
        // be the sepia of tree/a.png.
        EXPECT_TRUE(IsSepiaOf(ReadPng(dir / output + "/a.png"), ReadPng(dir / "tree/a.png")))
            << c.what;
    }
}

TEST(OutputNames, RecursiveTreesThatOverlapAreAUsageError) {
    ScratchDirectory in, out;
    for (const char *name : {"one/x.png", "two/x.png"}) {
        fs::create_directories(fs::path(in / name).parent_path());
        WritePng(in / name, VariedRgbPng(2, 2, 1));
    }
    // Each tree is mirrored from its own root, so one/x.png and two/x.png both map to x.png in the
    // output directory.
    ProgramResult result = RunRqSep({"-r", "-o", out.Path(), in / "one", in / "two"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("would both be written to " + out.Path() + "/x.png"),
              std::string::npos)
        << result.err;
    // The clash is found before anything is written, so not even the first file is there.
    EXPECT_EQ(out.Entries(), std::vector<std::string>{});
}

// As xargs -r: a list or a tree with nothing in it is nothing to do.
TEST(OutputNames, NothingToFilterIsNoError) {
    ScratchDirectory dir;
    WriteFile(dir / "empty-list", {});
    fs::create_directory(dir / "empty-tree");
    // The second run reads a zero-separated list in place, so neither form of list may take
    // emptiness for one empty name.
    const std::vector<std::string> runs[] = {
        {"-o", dir / "out", "--files-from", dir / "empty-list"},
        {"-0", "--in-place", "--files-from", dir / "empty-list"},
        {"-r", "-o", dir / "out", dir / "empty-tree"},
    };
    for (const std::vector<std::string> &arguments : runs) {
        ProgramResult result = RunRqSep(arguments);
        // The second argument differs in each run and serves as its label.
        EXPECT_EQ(result.exitStatus, 0) << arguments[1] << ": " << result.err;
        EXPECT_EQ(result.err, "") << arguments[1];
    }
    // The output folder is not made either when there is nothing to put in it.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"empty-list", "empty-tree"}));
}

TEST(OutputNames, VerboseSaysWhatBecameOfEachFile) {
    ScratchDirectory dir;
    WritePng(dir / "a.png", VariedRgbPng(10, 8, 1)); // smaller than a KiB
    // Only the first four bytes of PNG's eight-byte signature: the name is right, but the file
    // cannot be decoded.
    WriteFile(dir / "broken.png", {0x89, 'P', 'N', 'G'});
    ProgramResult result = RunRqSep({"-v", "--suffix", "s", dir / "a.png", dir / "broken.png"});
    // One failed file makes the run exit with 1, though a.png is still toned and reported.
    EXPECT_EQ(result.exitStatus, 1);
    // The size is taken from the file really written. The line is matched only up to "bytes, ",
    // and what follows is left open.
    const std::string line = dir / "a.png" + " -> " + dir / "a-s.png" + ": 10x8, " +
                             std::to_string(fs::file_size(dir / "a-s.png")) + " bytes, ";
    EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("broken.png ->"), std::string::npos) << "failures are not done";
}

} // namespace
