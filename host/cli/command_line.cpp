/*
 * Turns argv into a CommandLine, or into a message saying why it cannot, and composes the --help
 * text. The help entries, getopt's long table and its string of letters are all derived from the
 * one table that Options() returns, so what is documented and what is parsed stay in step.
 * ParseCommandLine starts from the defaults, lets each option's apply change the line, and checks
 * combinations only after the last option, as options may come in any order. It works through
 * getopt's global variables, so two threads must not parse at once.
 */
#include "cli/command_line.h"
#include "cli/hald_clut.h"
#include "cli/option_table.h"
#include "formats/format_registry.h"
#include "formats/image_limits.h"
#include "run/usable_machine.h"
#include "run/memory_budget.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The column --help's descriptions start at, and the width it fills.
constexpr size_t HelpColumn = 27, HelpWidth = 80;

// text's words after start, wrapped at HelpWidth, each further line
// begun with indent.
std::string Wrapped(std::string start, const std::string &text, const std::string &indent) {
    // Where the current line begins within start, so that start.size() - lineStart is the width
    // already used. A heading passed in as start counts towards its first line.
    size_t lineStart = 0;
    bool first = true;
    for (size_t at = 0; at < text.size();) {
        // For the last word find returns npos, which min turns into the text's length; at then
        // lands past the end and the loop stops.
        size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        // The 1 is the space before the word. With 75 characters on the line, a word of 4 makes 80
        // and stays, while one of 5 makes 81 and wraps. Words are never split, so one longer than
        // the width overruns it.
        if (!first && start.size() - lineStart + 1 + word.size() > HelpWidth) {
            start += "\n";
            lineStart = start.size();
            start += indent;
        } else if (!first) {
            start += ' ';
        }
        start += word;
        first = false;
    }
    return start + "\n";
}

// "  -o, --output-dir=DIR     write each INPUT ...", as --help shows an
// option.
std::string HelpEntry(const OptionSpec &option) {
    // A long-only option gets six blanks, the width of "  -o, ", so that the long names line up.
    std::string heading = option.letter ? std::string("  -") + option.letter + ", " : "      ";
    heading += std::string("--") + option.name;
    if (option.kind != ValueKind::None)
        heading += std::string("=") + option.metavar;
    // At least two blanks part the heading from its description. "  -o, --output-dir=DIR" has 22
    // characters and gets 5 blanks to reach column 27; a heading of 26 or more gets just 2, and
    // its description starts further right.
    heading += heading.size() + 2 > HelpColumn ? std::string(2, ' ')
                                               : std::string(HelpColumn - heading.size(), ' ');
    return Wrapped(heading, HelpSentence(option), std::string(HelpColumn, ' '));
}

} // namespace

std::string UsageText() {
    // The synopsis is broken by hand, but sentences that hold format names are wrapped as they are
    // built, because their length depends on the registry.
    std::string text =
        "Usage: rq-sep [OPTION]... INPUT OUTPUT\n"
        "  or:  rq-sep [OPTION]... -o DIR INPUT...\n"
        "  or:  rq-sep [OPTION]... --suffix TEXT INPUT...\n"
        "  or:  rq-sep [OPTION]... --in-place INPUT...\n"
        "  or:  rq-sep --title\n"
        "  or:  rq-sep [OPTION]... --hald-clut=LEVEL FILE\n" +
        Wrapped("", "Tone " + FormatNames("and") + " images sepia with the RQ_SEP filter plug-in.",
                "") +
        "INPUT or OUTPUT '-' is standard input or output.\n\n";
    for (const OptionSpec &option : Options())
        if (option.faces & OnCommandLine)
            text += HelpEntry(option);
    const std::string formats =
        "The input's format is read from its content: " + FormatNames("or") +
        ". The output's comes from its name (" + ExtensionsByFormat() +
        ") or --format; in a batch, a name without one keeps the input's. Kept: transparency (a "
        "JPEG output is composited over the background), and where the output format holds them "
        "ICC profiles, EXIF, XMP, comments and resolution, with PNG's colour and text chunks and "
        "JPEG's IPTC between files of the same format. Each output appears under its name only "
        "when complete, so a failure leaves nothing behind, and INPUT and OUTPUT may be the "
        "same file; in a batch, an output that is one of the inputs needs --in-place.";
    return text + "\n" + Wrapped("", formats, "") + "\n" +
           Wrapped("",
                   "Exit status: 0 if every file was filtered or skipped, 1 if any failed, 2 for "
                   "a usage error, which in a --files-from list comes after the files before it.",
                   "");
}

// What holds where no option says otherwise; ParseCommandLine applies the options on top of it.
CommandLine DefaultCommandLine() {
    CommandLine line;
    line.batch.settings.pixelCap = DefaultPixelCap;
    line.batch.settings.maxMemory = DefaultMemoryBudget();
    line.batch.jobs = UsableCores();
    return line;
}

namespace {

// What getopt_long returns for the option at index of the table: its
// letter, or for a long-only one a code past every letter.
int OptionCode(size_t index) {
    // index counts in Options(), not in getopt's table, which leaves out options without the
    // command-line face. A long-only option at index 3 gets 259, which cannot be mistaken for a
    // letter or for getopt's own ':' and '?'.
    const OptionSpec &option = Options()[index];
    return option.letter ? option.letter : 256 + static_cast<int>(index);
}

// Built once, on first use. The entries hold pointers to the names in Options(), which must
// therefore stay valid as long as the table does. The null flag makes getopt_long return the code
// instead of storing it.
const std::vector<option> &GetoptTable() {
    static const std::vector<option> table = [] {
        std::vector<option> built;
        for (size_t i = 0; i < Options().size(); ++i) {
            const OptionSpec &spec = Options()[i];
            if (spec.faces & OnCommandLine)
                built.push_back({spec.name,
                                 spec.kind == ValueKind::None ? no_argument : required_argument,
                                 nullptr, OptionCode(i)});
        }
        // getopt_long is given no count and stops at this all-zero entry.
        built.push_back({nullptr, 0, nullptr, 0});
        return built;
    }();
    return table;
}

// ":o:j:qvr0nhV": the letters, ':' after one that takes a value, and a
// ':' first for getopt to tell a missing value from an unknown option.
const std::string &ShortOptions() {
    static const std::string letters = [] {
        std::string built = ":";
        for (const OptionSpec &spec : Options())
            if ((spec.faces & OnCommandLine) && spec.letter)
                built += spec.kind == ValueKind::None ? std::string(1, spec.letter)
                                                      : std::string(1, spec.letter) + ":";
        return built;
    }();
    return letters;
}

// The reverse of OptionCode. A code that belongs to no option, such as the '?' getopt returns for
// one it does not know, gives nullptr.
const OptionSpec *OptionOfCode(int code) {
    for (size_t i = 0; i < Options().size(); ++i)
        if ((Options()[i].faces & OnCommandLine) && OptionCode(i) == code)
            return &Options()[i];
    return nullptr;
}

// How a message names the option getopt stopped at: a short one by itself,
// even inside a cluster such as -Zq; a long one as written.
std::string OptionName(int shortOption, const char *argument) {
    // optopt is 0 after an unknown long option and 256 or more for a long-only one without its
    // value; both are named by the argument itself.
    if (shortOption > 0 && shortOption < 256)
        return std::string("-") + static_cast<char>(shortOption);
    return argument;
}

// --hald-clut's one FILE, a file of a format that keeps the table exact.
std::optional<CommandLine> HaldClutLine(CommandLine line, const std::vector<std::string> &operands,
                                        bool batch, std::string *error) {
    JobRequest &request = line.request;
    // An empty error is what marks success after the chain, so text left by the caller has to go
    // first. The order of the tests matters too: operands[0] is read only once there is exactly
    // one operand, and *request.format only once --format or, failing that, the file's name has
    // supplied it.
    error->clear();
    if (batch || !request.filesFrom.empty())
        *error = "--hald-clut writes one FILE, not a batch";
    else if (operands.size() != 1)
        *error = "--hald-clut takes the one FILE to write";
    else if (operands[0] == "-")
        *error = "--hald-clut writes a file, not standard output";
    else if (!request.format && !(request.format = FormatFromName(operands[0])))
        *error = "cannot tell a format from '" + operands[0] + "'; name it with --format";
    else
        HaldClutFormatIsExact(*request.format, line.batch.settings.encode, error);
    if (!error->empty())
        return std::nullopt;
    request.output = operands[0];
    return line;
}

} // namespace

std::optional<CommandLine> ParseCommandLine(int argc, char **argv, std::string *error) {
    CommandLine line = DefaultCommandLine();
    // The nullopt it returns converts to this function's result, so each refusal is a single
    // return statement.
    auto bad = [&](const std::string &why) {
        *error = why;
        return std::nullopt;
    };

    opterr = 0; // the messages are ours
    // getopt keeps its place in this global; setting it to 1 starts the scan just after the
    // program's name, even if arguments were parsed before.
    optind = 1;
    // getopt_long sets this for long options only. It goes back to -1 after each round, or a short
    // option following a long one would be reported in the long form below.
    int longIndex = -1;
    for (int c; (c = getopt_long(argc, argv, ShortOptions().c_str(), GetoptTable().data(),
                                 &longIndex)) != -1;
         longIndex = -1) {
        // getopt returns ':' here, not '?', because ShortOptions begins with one. Inside a cluster
        // of letters optind may not have moved on yet, but OptionName then goes by optopt and
        // ignores the argument.
        if (c == ':')
            return bad("option '" + OptionName(optopt, argv[optind - 1]) + "' needs a value");
        const OptionSpec *spec = OptionOfCode(c);
        if (!spec)
            return bad("unknown option '" + OptionName(optopt, argv[optind - 1]) + "'");
        // An empty value is most often an unset variable ("-o $DIR"); taken
        // as nothing, it would turn the next argument into the value.
        if (optarg && !*optarg)
            return bad("option '" +
                       (longIndex >= 0 ? std::string("--") + spec->name
                                       : std::string("-") + static_cast<char>(c)) +
                       "' needs a value, not an empty one");
        OptionValue value;
        // The kind is tested first because a flag leaves optarg null.
        if (spec->kind != ValueKind::None && !ReadOptionValue(*spec, optarg, &value))
            return bad(RefusedValue(std::string("--") + spec->name, *spec,
                                    std::string("'") + optarg + "'"));
        spec->apply(line, value);
        // Taken at once, with the rest unread: a bad option after --help goes unnoticed, while one
        // before it is still refused.
        if (line.mode == Mode::Help || line.mode == Mode::Version)
            return line;
    }
    // GNU getopt_long by default moves operands behind the options as it scans, so "a.png -q
    // b.png" leaves both names here.
    std::vector<std::string> operands(argv + optind, argv + argc);
    if (line.mode == Mode::Title) {
        if (!operands.empty())
            return bad("--title takes no files");
        return line;
    }
    // Each of these three settles where outputs go without naming them one by one, so every
    // operand is then an input. --files-from is not among them: it only adds inputs and needs one
    // of the three.
    const JobRequest &request = line.request;
    const bool batch =
        !request.outputDirectory.empty() || request.inPlace || !request.suffix.empty();
    if (line.mode == Mode::HaldClut)
        return HaldClutLine(std::move(line), operands, batch, error);
    if (request.inPlace && !request.suffix.empty())
        return bad("--suffix names new files; it does not go with --in-place");
    if (request.inPlace && !request.outputDirectory.empty())
        return bad("-o DIR writes new files; it does not go with --in-place, which replaces each "
                   "input where it is");
    // one page of a file of several in its place would lose the others; of
    // a file of one, it is the file
    if (request.inPlace && line.batch.settings.page != 0)
        return bad("--page N keeps one image of a file of several, so it does not go with "
                   "--in-place, which would lose the others; use -o DIR");
    if (request.recursive && request.outputDirectory.empty())
        return bad("-r needs -o DIR, under which each tree is mirrored");
    if (batch) {
        // No operands is fine when a list supplies the names.
        if (operands.empty() && line.request.filesFrom.empty())
            return bad("no input files");
        line.request.inputs = operands;
    } else {
        if (!line.request.filesFrom.empty())
            return bad("--files-from needs -o DIR, --suffix or --in-place");
        if (operands.size() != 2)
            return bad(operands.size() < 2 ? "expected an INPUT and an OUTPUT file"
                                           : "too many files; use -o DIR for several inputs");
        line.request.inputs = {operands[0]};
        line.request.output = operands[1];
    }
    if (line.request.nulSeparated && line.request.filesFrom.empty())
        return bad("-0 goes with --files-from");
    // Has to follow the placing of the operands, which is what gives a single file's output its
    // name.
    if (line.reportPath == "-" && line.request.output == "-")
        return bad("--report - and OUTPUT - would both be standard output");
    // With standard error sent to a log there is no progress bar, but a batch still gets its
    // summary there unless it is quiet.
    line.batch.showProgress = !line.quiet && isatty(STDERR_FILENO);
    line.batch.summary = !line.quiet && batch;
    return line;
}
