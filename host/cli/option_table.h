// Every option of rq-sep and of the faces that share its settings, once:
// getopt's table, --help, the man page, the completion, the Python
// keywords and rq-sep-dask's options are all made from this table.
#pragma once

#include "cli/command_line.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class ValueKind {
    None,      // a flag
    Text,      // as given
    Name,      // a part of a file name: no '/'
    File,      // a file's path ('-': a standard stream)
    Directory, // a folder's path
    Number,    // a decimal from low to high
    Size,      // a number of bytes, with K, M or G
    Word,      // one of words()
    Colour,    // #rrggbb
};

// Which faces take an option, as bits of OptionSpec::faces.
enum OptionFace : unsigned {
    OnCommandLine = 1u << 0, // rq-sep
    InToneFile = 1u << 1,    // rq_sep.tone_file
    InToneFiles = 1u << 2,   // rq_sep.distributed.tone_files
    InDask = 1u << 3,        // rq-sep-dask
};

// What a value was read as.
struct OptionValue {
    const char *text = nullptr;
    unsigned long long number = 0; // Number and Size
    size_t word = 0;               // Word: its index in words()
    std::array<uint8_t, 3> bgr{};  // Colour: blue, green, red
};

struct OptionSpec {
    const char *name; // long, without the dashes
    char letter = 0;  // the short form, if any
    ValueKind kind = ValueKind::None;
    const char *metavar = nullptr;                 // what --help calls the value
    unsigned long long low = 0, high = 0;          // Number's and Size's range
    const char *noun = nullptr;                    // Number's: "number", "percentage", ...
    std::vector<std::string> (*words)() = nullptr; // Word's, as messages list them
    // Word's index of a word, or -1; null: words() as they are, and no other
    long (*pick)(const std::string &word) = nullptr;
    const char *defaultText = nullptr; // said after the help
    const char *help;                  // --help's, one paragraph, wrapped when shown
    const char *man;                   // the man page's, in troff
    unsigned faces;                    // OptionFace bits
    // Puts a value read as the option takes it into line; null for an
    // option rq-sep does not take.
    void (*apply)(CommandLine &line, const OptionValue &value) = nullptr;
};

const std::vector<OptionSpec> &Options();

// The option by its long name, or null.
const OptionSpec *OptionNamed(const std::string &name);

// "jpeg-quality" as Python spells it: "jpeg_quality".
std::string KeywordOf(const OptionSpec &option);

// What a message says the option takes: "a number from 1 to 100",
// "keep or srgb".
std::string Takes(const OptionSpec &option);

// What --help and rq-sep-dask --help say of the option, unwrapped: what
// it takes where that is a few words, its help, its range and its default.
std::string HelpSentence(const OptionSpec &option);

// Reads text as option takes it; false when it does not.
bool ReadOptionValue(const OptionSpec &option, const char *text, OptionValue *value);

// The message for a value the option does not take, naming the option
// as the face spells it: "--strength takes a percentage from 0 to 100,
// not '150'".
std::string RefusedValue(const std::string &spelled, const OptionSpec &option,
                         const std::string &shown);
