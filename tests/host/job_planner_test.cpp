/*
 * Plans files against a real scratch folder and checks which input the planner refuses, in what
 * words, and what output it gives the others. Each case builds a JobRequest from one way of naming
 * outputs and hands its inputs to a fresh JobPlanner one at a time, because a refusal depends on
 * what that planner has already accepted. Hard links, symlinks and a folder linked to itself give
 * one file several paths, so comparing path text alone would not pass. No filter is run: where
 * files change during planning, the test changes them itself.
 */
#include "cli/job_planner.h"
#include "image_files.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// path as --in-place leaves it: the same content in a new file.
void Replace(const fs::path &path) {
    // The copy is made while the original still exists, so it is sure to be a different file, and
    // the rename then puts it under the old name. Another hard link to the original goes on naming
    // the old file, which writing through path would not show.
    const fs::path copy = path.string() + ".new";
    fs::copy_file(path, copy);
    fs::rename(copy, path);
}

// Where outputs go. IntoLinks aims at a folder already holding links to other files, and
// IntoInputsFolder at the inputs' own folder, so that there a.png's output is a.png itself.
enum class Naming { IntoOut, IntoLinks, IntoInputsFolder, Suffix, InPlace };

JobRequest RequestFor(Naming naming, const ScratchDirectory &dir) {
    JobRequest request;
    switch (naming) {
    case Naming::IntoOut:
        // The tests don't create this folder, so outputs planned into it are names of files that
        // don't exist yet.
        request.outputDirectory = dir / "out";
        break;
    case Naming::IntoLinks:
        request.outputDirectory = dir / "links";
        break;
    case Naming::IntoInputsFolder:
        request.outputDirectory = dir.Path();
        break;
    case Naming::Suffix:
        request.suffix = "s";
        break;
    case Naming::InPlace:
        request.inPlace = true;
        break;
    }
    return request;
}

struct PlanCase {
    const char *name;
    Naming naming;
    std::vector<std::string> inputs; // below the scratch folder
    // Inputs below this index are planned with no list, as from the command line, and the others
    // as names read from LIST. With 1 and two inputs, the first is an operand and the second is
    // listed.
    size_t operands;                 // the first so many; the rest are listed
    // An index counted from 0. Planning stops at the first refusal, so inputs after it are not
    // tried.
    size_t refused;                  // the input refused; inputs.size() for none
    std::string message;             // with D for the scratch folder
};

// Each file is checked against those planned before it, whichever of them
// came from the command line and whichever from a list.
TEST(JobPlanner, RefusesAFileThatClashesWithAnEarlierOne) {
    // The order of inputs decides which one is refused. With outputs going to links, where a.png
    // is a hard link to b.png, planning b.png and then a.png refuses a.png, as its output would
    // replace b.png. Planning a.png first refuses b.png instead, as it is the file that the
    // earlier output replaces. Both are index 1 and give the same message.
    const PlanCase cases[] = {
        {"different files", Naming::IntoOut, {"a.png", "b.png"}, 1, 2, ""},
        {"a name listed twice",
         Naming::IntoOut,
         {"a.png", "b.png", "a.png"},
         0,
         2,
         "D/a.png is listed twice in LIST"},
        {"a missing name listed twice",
         Naming::IntoOut,
         {"n.png", "n.png"},
         0,
         1,
         "D/n.png is listed twice in LIST"},
        {"an operand listed again",
         Naming::IntoOut,
         {"a.png", "a.png"},
         1,
         1,
         "D/a.png and D/a.png are the same file; name it once"},
        {"operands named twice",
         Naming::IntoOut,
         {"a.png", "a.png"},
         2,
         1,
         "D/a.png and D/a.png are the same file; name it once"},
        {"one file by two names",
         Naming::IntoOut,
         {"b.png", "links/a.png"},
         0,
         1,
         "D/b.png and D/links/a.png are the same file; name it once"},
        {"one file through a linked folder",
         Naming::IntoOut,
         {"a.png", "here/a.png"},
         0,
         1,
         "D/a.png and D/here/a.png are the same file; name it once"},
        {"two inputs onto one output",
         Naming::IntoOut,
         {"a.png", "x/a.png"},
         0,
         1,
         "D/a.png and D/x/a.png would both be written to D/out/a.png"},
        {"an output onto its own input",
         Naming::IntoInputsFolder,
         {"b.png", "a.png"},
         0,
         0,
         "D/b.png would replace one of the inputs; use --in-place alone to replace them"},
        {"an output onto an earlier input",
         Naming::IntoLinks,
         {"b.png", "a.png"},
         0,
         1,
         "D/links/a.png would replace one of the inputs; use --in-place alone to replace them"},
        {"an input an earlier output replaces",
         Naming::IntoLinks,
         {"a.png", "b.png"},
         0,
         1,
         "D/links/a.png would replace one of the inputs; use --in-place alone to replace them"},
        {"an earlier output as an input",
         Naming::Suffix,
         {"a.png", "a-s.png"},
         0,
         1,
         "D/a-s.png is the output of D/a.png in this run, so it cannot be an input"},
        {"an earlier output by another path",
         Naming::Suffix,
         {"a.png", "here/./a-s.png"},
         0,
         1,
         "D/here/./a-s.png is the output of D/a.png in this run, so it cannot be an input"},
        {"one name in folders one after another",
         Naming::Suffix,
         {"a.png", "x/a.png", "x/y/a.png", "x/b.png", "here/a-s.png"},
         0,
         4,
         "D/here/a-s.png is the output of D/a.png in this run, so it cannot be an input"},
        {"an earlier output, listed after operands",
         Naming::IntoOut,
         {"a.png", "out/a.png"},
         1,
         1,
         "D/a.png and D/out/a.png would both be written to D/out/a.png"},
        {"in place, each file once",
         Naming::InPlace,
         {"a.png", "b.png", "links/a.png"},
         1,
         2,
         "D/b.png and D/links/a.png are the same file; name it once"},
        {"in place, a link to a file replaced before it",
         Naming::InPlace,
         {"a.png", "b.png", "ln.png"},
         0,
         2,
         "D/a.png and D/ln.png would both be written to D/ln.png"},
        {"two outputs, one file through a link",
         Naming::IntoLinks,
         {"x/c.png", "x/d.png"},
         2,
         1,
         "D/x/c.png and D/x/d.png would both be written to D/links/d.png"},
        {"in place, not a regular file",
         Naming::InPlace,
         {"a.png", "x"},
         1,
         1,
         "D/x is not a regular file, so --in-place cannot replace it"},
        {"standard input",
         Naming::IntoOut,
         {"a.png", "-"},
         1,
         1,
         "standard input can only be the INPUT of 'rq-sep INPUT OUTPUT'"},
    };
    // A new folder for each case, since the in-place cases replace files as they go.
    for (const PlanCase &c : cases) {
        ScratchDirectory dir;
        WritePng(dir / "a.png", VariedRgbPng(2, 2, 1));
        WritePng(dir / "b.png", VariedRgbPng(2, 2, 2));
        fs::create_directories(dir / "x");
        fs::create_directory(dir / "links");
        // One file by two names: b.png as an input is also links/a.png as an output.
        fs::create_hard_link(dir / "b.png", dir / "links/a.png");
        // The folder contains itself under this name, so here/a.png is a.png and here/a-s.png is
        // the output a-s.png.
        fs::create_directory_symlink(dir.Path(), dir / "here");
        fs::create_symlink("a.png", dir / "ln.png");
        WritePng(dir / "x/c.png", VariedRgbPng(2, 2, 3));
        WritePng(dir / "x/d.png", VariedRgbPng(2, 2, 4));
        WritePng(dir / "links/d.png", VariedRgbPng(2, 2, 5));
        // An output written to links/c.png would land on links/d.png, so x/c.png and x/d.png clash
        // although their output names differ.
        fs::create_symlink("d.png", dir / "links/c.png");
        const JobRequest request = RequestFor(c.naming, dir);
        JobPlanner planner(request);
        const std::string list = "LIST";
        // The number of inputs stands for none refused, and the loop runs only while it holds.
        size_t refused = c.inputs.size();
        std::string error;
        for (size_t i = 0; i < c.inputs.size() && refused == c.inputs.size(); ++i) {
            const std::string input = c.inputs[i] == "-" ? "-" : dir / c.inputs[i];
            // The placed name is the file name alone, so a.png and x/a.png both go to out/a.png.
            const PlacedInput placed{input, fs::path(input).filename().string()};
            // After an accepted in-place input the file is replaced at once. When links/a.png
            // comes after b.png, the two names no longer share a file on disk, yet the refusal is
            // still expected, so the planner must go by what b.png was when planned.
            if (!planner.Plan(placed, i < c.operands ? nullptr : &list, &error))
                refused = i;
            // as a run that has got ahead of its list leaves it: a file of
            // its own, where the link leads
            else if (c.naming == Naming::InPlace)
                Replace(fs::canonical(input));
        }
        std::string message = c.message;
        // Only the D is replaced, and the search resumes after the inserted path, so a "D/" within
        // the scratch folder's own path is not expanded again.
        for (size_t at = 0; (at = message.find("D/", at)) != std::string::npos;
             at += dir.Path().size())
            message.replace(at, 1, dir.Path());
        EXPECT_EQ(refused, c.refused) << c.name << ": " << error;
        EXPECT_EQ(error, message) << c.name;
    }
}

// The list a run reads its names from is not one of its inputs, whether
// it was named as one before the list was opened or listed in itself.
TEST(JobPlanner, RefusesTheListAsAnInput) {
    // Both orders are tried because a different call must refuse in each: ReadsListFrom when the
    // list is already an input, Plan when the list is known first.
    for (const bool operand : {true, false}) {
        ScratchDirectory dir;
        WritePng(dir / "a.png", VariedRgbPng(2, 2, 1));
        WriteFile(dir / "list", {'a', '\n'});
        const JobRequest request = RequestFor(Naming::IntoOut, dir);
        JobPlanner planner(request);
        const int list = open((dir / "list").c_str(), O_RDONLY);
        ASSERT_GE(list, 0);
        std::string error;
        const std::string listed = "LIST";
        EXPECT_TRUE(planner.Plan({dir / "a.png", "a.png"}, nullptr, &error)) << error;
        if (operand) {
            EXPECT_TRUE(planner.Plan({dir / "list", "list"}, nullptr, &error)) << error;
            EXPECT_FALSE(planner.ReadsListFrom(list, listed, &error));
        } else {
            EXPECT_TRUE(planner.ReadsListFrom(list, listed, &error)) << error;
            EXPECT_FALSE(planner.Plan({dir / "list", "list"}, &listed, &error));
        }
        // The message names the path given as the input, not the name LIST that the list was
        // announced under.
        EXPECT_EQ(error, dir / "list" + " is the list of names, so it cannot be an input")
            << (operand ? "an operand" : "listed");
        close(list);
    }
}

// The output of each file, by the rules of -o, --suffix and --in-place.
TEST(JobPlanner, NamesEachOutput) {
    // Neither x nor the inputs are created here, so the cases also need Plan to accept files that
    // don't exist.
    ScratchDirectory dir;
    struct NameCase {
        Naming naming;
        std::string placed, output;
    };
    // The folder part of placed counts only with -o: deep/a.jpg is read from x/a.jpg and goes to
    // out/deep/a.jpg, while a suffixed output stays beside its input. The suffix goes before the
    // extension, and the leading dot of .hidden does not start one.
    const NameCase cases[] = {
        {Naming::IntoOut, "a.png", "out/a.png"},
        {Naming::IntoOut, "deep/a.jpg", "out/deep/a.jpg"},
        {Naming::Suffix, "a.png", "x/a-s.png"},
        {Naming::Suffix, "noextension", "x/noextension-s"},
        {Naming::Suffix, ".hidden", "x/.hidden-s"},
        {Naming::InPlace, "a.png", "x/a.png"},
    };
    for (const NameCase &c : cases) {
        const JobRequest request = RequestFor(c.naming, dir);
        // Three cases share the input x/a.png, which a single planner would see as the same file
        // named again.
        JobPlanner planner(request);
        std::string error;
        const std::string input = dir / "x/" + fs::path(c.placed).filename().string();
        std::optional<FileJob> job = planner.Plan({input, c.placed}, nullptr, &error);
        ASSERT_TRUE(job) << c.placed << ": " << error;
        EXPECT_EQ(job->output, dir / c.output) << c.placed;
    }
}

} // namespace
