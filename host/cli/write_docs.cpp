// rq-sep-write-docs TEMPLATE OUTPUT: a man page or the bash completion
// from its template, each @NAME@ in it filled from the option table and
// the format registry, so that neither restates them. Run by the build.
#include "cli/option_table.h"
#include "cli/version_text.h"
#include "formats/format_registry.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// "max-memory" as troff sets it in a man page, every '-' a minus.
std::string Troff(const std::string &text) {
    std::string set;
    // Only '-' is rewritten: a backslash or a leading dot in text would still reach troff as
    // markup.
    for (char c : text)
        set += c == '-' ? std::string("\\-") : std::string(1, c);
    return set;
}

std::string LowerCase(std::string text) {
    // The cast to unsigned char matters: std::tolower is undefined for a negative char, which a
    // byte above 127 may be.
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Each of items bold, a line each, the last followed by ending: ".BR png ,".
std::string BoldList(const std::vector<std::string> &items, const char *conjunction,
                     const char *ending) {
    // Items a, b and c with "or" and "." give ".BR a ,", ".B b", "or", ".BR c .". The macro .BR
    // sets its arguments in bold and roman by turns without a space, so the punctuation sits
    // against the word in roman. No items give an empty string.
    std::string troff;
    for (size_t i = 0; i < items.size(); ++i) {
        const bool last = i + 1 == items.size();
        // Written as i + 2 because size() - 2 would wrap round for a single item.
        const bool beforeLast = i + 2 == items.size();
        if (last)
            troff += ".BR " + Troff(items[i]) + " " + ending + "\n";
        else if (beforeLast)
            troff += ".B " + Troff(items[i]) + "\n" + conjunction + "\n";
        else
            troff += ".BR " + Troff(items[i]) + " ,\n";
    }
    return troff;
}

// The options face takes, each with its man page text; rq-sep-dask's page
// gives an option it shares with rq-sep the help that holds for both.
std::string ManOptions(OptionFace face) {
    std::string troff;
    for (const OptionSpec &option : Options()) {
        if (!(option.faces & face))
            continue;
        std::string heading = std::string("\\-\\-") + Troff(option.name);
        // The quoted ", " takes the roman turn of .BR between the two bold names, so that what
        // follows the long name, "=" and the value, is roman with or without a letter.
        if (option.letter)
            heading = std::string("\\-") + option.letter + " \", \" " + heading;
        // A flag without a letter leaves one argument, for which .B is enough.
        if (option.kind == ValueKind::None)
            troff += std::string(".TP\n") + (option.letter ? ".BR " : ".B ") + heading + "\n";
        else
            troff += ".TP\n.BR " + heading + " =\\fI" + Troff(LowerCase(option.metavar)) + "\\fR\n";
        // HelpSentence already holds the range and the default, so the lines added below are
        // skipped. An option that rq-sep does not take falls through to its own man text.
        if (face != OnCommandLine && (option.faces & OnCommandLine)) {
            troff += Troff(HelpSentence(option)) + ".\n";
            continue;
        }
        if (option.kind == ValueKind::Word)
            troff += "One of\n" + BoldList(option.words(), "or", ".");
        troff += std::string(option.man) + "\n";
        // A high of UINT64_MAX means that there is no upper limit worth printing, so the range is
        // left out.
        if (option.kind == ValueKind::Number && option.high != UINT64_MAX)
            troff +=
                "From " + std::to_string(option.low) + " to " + std::to_string(option.high) + ".\n";
        const std::string man = option.man;
        // A man text that mentions "default" anywhere is taken to explain it itself, which avoids
        // saying it twice.
        if (option.defaultText && man.find("default") == std::string::npos)
            troff += std::string("Default: ") + Troff(option.defaultText) + ".\n";
    }
    return troff;
}

// ".RB ( .png ;" ... ".BR .webp )": every extension, the formats' apart.
std::string ManExtensions() {
    std::string troff;
    const std::vector<const ImageFormat *> &formats = Formats();
    for (size_t f = 0; f < formats.size(); ++f) {
        // Null entries are dropped first, so that the test for a format's last extension counts
        // real ones only.
        std::vector<const char *> extensions;
        for (const char *extension : formats[f]->extensions)
            if (extension)
                extensions.push_back(extension);
        for (size_t e = 0; e < extensions.size(); ++e) {
            const bool first = f == 0 && e == 0;
            const bool lastOfFormat = e + 1 == extensions.size();
            // Formats with jpg and jpeg, then png, give "( .jpg ,", ".jpeg ;" and ".png )". The
            // closing parenthesis comes from the last format's last extension, so that format must
            // have one.
            const char *after = !lastOfFormat ? "," : f + 1 == formats.size() ? ")" : ";";
            troff += std::string(first ? ".RB ( ." : ".BR .") + extensions[e] + " " + after + "\n";
        }
    }
    return troff;
}

// A paragraph a format: its extensions and the options its encoder takes.
std::string ManFormats() {
    std::string troff;
    for (const ImageFormat *format : Formats()) {
        std::vector<std::string> extensions, options;
        // The dot and the dashes are added raw, because BoldList passes each item through Troff
        // itself.
        for (const char *extension : format->extensions)
            if (extension)
                extensions.push_back(std::string(".") + extension);
        for (const char *option : format->encoderOptions)
            if (option)
                options.push_back(std::string("--") + option);
        troff += std::string(".TP\n.B ") + format->name + "\n" + "Named\n" +
                 BoldList(extensions, "or", ";");
        troff += options.empty() ? "its encoder takes no option of its own.\n"
                                 : "its encoder is tuned by\n" + BoldList(options, "and", ".");
    }
    return troff;
}

// The case of the completion's script that answers for the value after
// each option that takes one.
std::string CompletionCases() {
    // Keyed by the answer, so options completed alike share one case arm. The map's sorting fixes
    // the order of the arms, while names within an arm keep the table's order.
    std::map<std::string, std::string> answers; // the answer, and the options that get it
    for (const OptionSpec &option : Options()) {
        if (!(option.faces & OnCommandLine) || option.kind == ValueKind::None)
            continue;
        std::string answer;
        if (option.kind == ValueKind::Directory)
            answer = "COMPREPLY=($(compgen -d -- \"$cur\"))";
        else if (option.kind == ValueKind::File)
            answer = "COMPREPLY=($(compgen -f -- \"$cur\"))";
        else if (option.kind == ValueKind::Word) {
            std::string words;
            // The script receives a backslash and an n, which bash's $'...' turns into a newline
            // for compgen to split at. A word must therefore hold no single quote, which would end
            // the quoting.
            for (const std::string &word : option.words())
                words += (words.empty() ? "" : "\\n") + word;
            answer = "COMPREPLY=($(compgen -W $'" + words + "' -- \"$cur\"))";
        } else {
            // An empty COMPREPLY offers nothing, as the possible values cannot be listed.
            answer = "COMPREPLY=() # a value of the user's own";
        }
        std::string &names = answers[answer];
        // Builds a shell pattern such as "-a | --alpha | --beta", in which an option's letter
        // stands before its long name.
        names += names.empty() ? "" : " | ";
        if (option.letter)
            names += std::string("-") + option.letter + " | ";
        names += std::string("--") + option.name;
    }
    std::string script;
    for (const auto &[answer, names] : answers)
        script += "    " + names + ")\n        " + answer + "\n        return\n        ;;\n";
    return script;
}

std::string CompletionOptions() {
    std::string words;
    // A trailing '=' marks an option that takes a value, as in "--flag --size=".
    for (const OptionSpec &option : Options())
        if (option.faces & OnCommandLine)
            words += std::string(words.empty() ? "" : " ") + "--" + option.name +
                     (option.kind == ValueKind::None ? "" : "=");
    return words;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rq-sep-write-docs TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream read;
    // A template that cannot be opened leaves in failed, which the test after writing picks up.
    read << in.rdbuf();
    std::string text = read.str();
    // The leading '@' keeps @OPTIONS@ from matching inside @DASK_OPTIONS@, where an underscore
    // comes before the word.
    const std::map<std::string, std::string> filled = {
        {"@VERSION@", ProgramVersion()},
        {"@FORMAT_NAMES_AND@", FormatNames("and")},
        {"@FORMAT_NAMES_OR@", FormatNames("or")},
        {"@EXTENSIONS@", ManExtensions()},
        {"@FORMATS@", ManFormats()},
        {"@OPTIONS@", ManOptions(OnCommandLine)},
        {"@DASK_OPTIONS@", ManOptions(InDask)},
        {"@COMPLETION_OPTIONS@", CompletionOptions()},
        {"@VALUE_CASES@", CompletionCases()},
    };
    for (const auto &[name, value] : filled)
        for (size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, name.size(), value);
    std::ofstream out(argv[2]);
    out << text;
    // Closed before the test, because closing flushes the buffer and a full disk may show only
    // then.
    out.close();
    if (!in || !out) {
        std::fprintf(stderr, "rq-sep-write-docs: cannot make %s from %s\n", argv[2], argv[1]);
        return 1;
    }
    return 0;
}
