#include "cli/command_line.h"
#include "formats/format_registry.h"
#include "formats/image_limits.h"
#include "run/usable_machine.h"
#include "run/memory_budget.h"

#include <getopt.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>

std::string UsageText() {
    return std::string(
        "Usage: rq-sep [OPTION]... INPUT OUTPUT\n"
        "  or:  rq-sep [OPTION]... -o DIR INPUT...\n"
        "  or:  rq-sep [OPTION]... --suffix TEXT INPUT...\n"
        "  or:  rq-sep [OPTION]... --in-place INPUT...\n"
        "  or:  rq-sep --title\n"
        "Tone PNG, JPEG, BMP, TIFF and WebP images sepia with the RQ_SEP filter plug-in.\n"
        "INPUT or OUTPUT '-' is standard input or output.\n"
        "\n"
        "  -o, --output-dir=DIR     write each INPUT into DIR under its own name\n"
        "  -r, --recursive          with -o, filter the images in INPUT directories,\n"
        "                           their tree mirrored under DIR\n"
        "      --suffix=TEXT        name each output NAME-TEXT.EXT, beside its INPUT\n"
        "                           or in DIR\n"
        "      --in-place           replace each INPUT by its toned version\n"
        "      --files-from=FILE    also filter the files named in FILE, one a line\n"
        "                           ('-': standard input), read as the run goes; a\n"
        "                           name refused there ends the list, with the\n"
        "                           files before it done\n"
        "  -0, --null               names in --files-from end with NUL, not newline\n"
        "      --format=FORMAT      png, jpeg, bmp, tiff or webp: for OUTPUT '-'\n"
        "                           (default: the input's), and in a batch each\n"
        "                           output's extension too\n"
        "  -n, --no-clobber         leave existing outputs alone, and say so\n"
        "  -j, --jobs=N             filter N files at once (default: one per core\n"
        "                           this process may run on)\n"
        "  -q, --quiet              no progress bar and no summary; errors still show\n"
        "  -v, --verbose            a line for each file as it is done\n"
        "      --report=FILE        a line of JSON for each file to FILE ('-':\n"
        "                           standard output): input, output, status\n"
        "                           (toned, skipped or failed), error, pixels, seconds\n"
        "      --jpeg-quality=N     JPEG quality, 1 to 100 (default: a JPEG input's,\n"
        "                           estimated from its tables; otherwise 90)\n"
        "      --png-compression=N  PNG compression, 0 (none) to 12 (smallest, slowest;\n"
        "                           default 6)\n"
        "      --webp-quality=N     lossy WebP quality, 0 to 100 (default 90)\n"
        "      --webp-lossless      lossless WebP, which keeps every pixel\n"
        "      --background=#RRGGBB what transparency is shown over in a JPEG output\n"
        "                           (default #ffffff)\n"
        "      --strip              write no metadata\n"
        "      --page=N             of a multi-page TIFF or an animation, tone only\n"
        "                           image N (from 1); without it such a file is refused\n"
        // photographers' options
        "      --strength=PERCENT   how much of the toning to apply, 0 (none) to 100\n"
        "                           (default 100)\n"
        "      --jpeg-subsampling=S JPEG chroma subsampling, 444, 422 or 420 (default:\n"
        "                           a JPEG input's; otherwise 420)\n"
        "      --auto-orient        turn the pixels as the EXIF orientation says and\n"
        "                           write the orientation as top-left; the image is\n"
        "                           then held whole, within --max-memory\n"
        "      --colour=WHICH       keep: tone the pixels as they are encoded, and keep\n"
        "                           their profile (default); srgb: convert an image\n"
        "                           with an ICC profile to sRGB first (-v says so)\n"
        "      --max-pixels=N       refuse images of more than N pixels\n"
        "                           (default 268435456)\n"
        "      --max-memory=SIZE    memory for images that must be decoded whole,\n"
        "                           shared by all files at once; K, M or G suffixes\n"
        "                           (default: a quarter of the memory available)\n"
        "      --plugin=PATH        use the filter plug-in at PATH instead of RQ_SEP;\n"
        "                           it runs in a process of its own\n"
        "      --isolate            run RQ_SEP in a process of its own as well\n"
        "      --plugin-timeout=SECONDS  fail a file whose plug-in process makes no\n"
        "                           progress for SECONDS (default 60)\n"
        "      --title              print the plug-in's title and exit\n"
        "  -h, --help               show this help and exit\n"
        "  -V, --version            show the version and exit\n"
        "\n"
        "The input's format is read from its content: PNG, JPEG, BMP, TIFF or WebP.\n"
        "The output's comes from its name (.png; .jpg, .jpeg, .jpe, .jfif; .bmp; .tif,\n"
        ".tiff; .webp) or --format; in a batch, a name without one keeps the input's.\n"
        "Kept: transparency (a JPEG output is composited over the background), and\n"
        "where the output format holds them ICC profiles, EXIF, XMP, comments and\n"
        "resolution, with PNG's colour and text chunks and JPEG's IPTC between files\n"
        "of the same format. Each output appears under its name only when complete,\n"
        "so a failure leaves nothing behind, and INPUT and OUTPUT may be the same\n"
        "file; in a batch, an output that is one of the inputs needs --in-place.\n"
        "\n"
        "Exit status: 0 if every file was filtered or skipped, 1 if any failed, 2 for a\n"
        "usage error, which in a --files-from list comes after the files before it.\n");
}

namespace {

enum LongOnly {
    JpegQuality = 256,
    PngCompression,
    MaxPixels,
    MaxMemory,
    Plugin,
    Title,
    InPlace,
    FilesFrom,
    Format,
    Background,
    Strip,
    WebpQuality,
    WebpLossless,
    Suffix,
    Isolate,
    PluginTimeout,
    Report,
    Page,
    // photographers' options
    Strength,
    JpegSubsampling,
    AutoOrient,
    Colour,
};

// #rrggbb as blue, green, red.
bool ParseColour(const char *text, std::array<uint8_t, 3> *bgr) {
    if (std::strlen(text) != 7 || text[0] != '#')
        return false;
    for (int i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    const unsigned long rgb = std::strtoul(text + 1, nullptr, 16);
    *bgr = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
            static_cast<uint8_t>(rgb >> 16)};
    return true;
}

// 444, 422 or 420, as JPEG tools name them.
std::optional<ChromaSubsampling> SubsamplingFromWord(const std::string &word) {
    if (word == "444")
        return ChromaSubsampling::Full;
    if (word == "422")
        return ChromaSubsampling::HalfAcross;
    if (word == "420")
        return ChromaSubsampling::HalfBoth;
    return std::nullopt;
}

// The options that take a number: its range, how a message puts that
// range, and where the number goes.
struct NumericOption {
    int code;
    const char *name;
    unsigned long long low, high;
    bool sized; // K, M or G may follow
    const char *takes;
    void (*set)(CommandLine &line, unsigned long long value);
};

const NumericOption NumericOptions[] = {
    {'j', "--jobs", 1, 1024, false, "a number from 1 to 1024",
     [](CommandLine &line, unsigned long long value) {
         line.batch.jobs = static_cast<unsigned>(value);
     }},
    {JpegQuality, "--jpeg-quality", 1, 100, false, "a number from 1 to 100",
     [](CommandLine &line, unsigned long long value) {
         line.batch.settings.encode.jpegQuality = static_cast<int>(value);
     }},
    {PngCompression, "--png-compression", 0, 12, false, "a number from 0 to 12",
     [](CommandLine &line, unsigned long long value) {
         line.batch.settings.encode.pngCompression = static_cast<int>(value);
     }},
    {WebpQuality, "--webp-quality", 0, 100, false, "a number from 0 to 100",
     [](CommandLine &line, unsigned long long value) {
         line.batch.settings.encode.webpQuality = static_cast<int>(value);
     }},
    {Page, "--page", 1, INT32_MAX, false, "a number from 1",
     [](CommandLine &line, unsigned long long value) {
         line.batch.settings.page = static_cast<int>(value);
     }},
    {MaxPixels, "--max-pixels", 1, UINT64_MAX, false, "a positive number",
     [](CommandLine &line, unsigned long long value) { line.batch.settings.pixelCap = value; }},
    {MaxMemory, "--max-memory", 1, UINT64_MAX, true, "a size such as 512M or 2G",
     [](CommandLine &line, unsigned long long value) { line.batch.settings.maxMemory = value; }},
    {PluginTimeout, "--plugin-timeout", 1, 86400, false, "a number of seconds from 1 to 86400",
     [](CommandLine &line, unsigned long long value) {
         line.pluginTimeoutSeconds = static_cast<int>(value);
     }},
    // photographers' options
    {Strength, "--strength", 0, 100, false, "a percentage from 0 to 100",
     [](CommandLine &line, unsigned long long value) {
         line.batch.settings.steps.strength = static_cast<int>(value);
     }},
};

const NumericOption *NumericOptionOf(int code) {
    for (const NumericOption &option : NumericOptions)
        if (option.code == code)
            return &option;
    return nullptr;
}

bool ParseNumber(const char *text, const NumericOption &option, unsigned long long *value) {
    if (!*text || *text == '-' || *text == '+')
        return false;
    char *end;
    errno = 0;
    *value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text)
        return false;
    if (option.sized && *end) {
        static const char units[] = "KMG";
        const char *unit = std::strchr(units, std::toupper(static_cast<unsigned char>(*end)));
        if (!unit || end[1])
            return false;
        for (ptrdiff_t power = 0; power <= unit - units; ++power) {
            if (*value > UINT64_MAX / 1024)
                return false;
            *value *= 1024;
        }
        ++end;
    }
    return *end == '\0' && *value >= option.low && *value <= option.high;
}

// How a message names the option getopt stopped at: a short one by itself,
// even inside a cluster such as -Zq; a long one as written.
std::string OptionName(int shortOption, const char *argument) {
    if (shortOption > 0 && shortOption < 256)
        return std::string("-") + static_cast<char>(shortOption);
    return argument;
}

} // namespace

std::optional<CommandLine> ParseCommandLine(int argc, char **argv, std::string *error) {
    static const option options[] = {
        {"output-dir", required_argument, nullptr, 'o'},
        {"in-place", no_argument, nullptr, InPlace},
        {"files-from", required_argument, nullptr, FilesFrom},
        {"null", no_argument, nullptr, '0'},
        {"format", required_argument, nullptr, Format},
        {"no-clobber", no_argument, nullptr, 'n'},
        {"background", required_argument, nullptr, Background},
        {"strip", no_argument, nullptr, Strip},
        {"webp-quality", required_argument, nullptr, WebpQuality},
        {"webp-lossless", no_argument, nullptr, WebpLossless},
        {"jobs", required_argument, nullptr, 'j'},
        {"quiet", no_argument, nullptr, 'q'},
        {"verbose", no_argument, nullptr, 'v'},
        {"recursive", no_argument, nullptr, 'r'},
        {"suffix", required_argument, nullptr, Suffix},
        {"report", required_argument, nullptr, Report},
        {"jpeg-quality", required_argument, nullptr, JpegQuality},
        {"png-compression", required_argument, nullptr, PngCompression},
        {"max-pixels", required_argument, nullptr, MaxPixels},
        {"page", required_argument, nullptr, Page},
        {"max-memory", required_argument, nullptr, MaxMemory},
        {"plugin", required_argument, nullptr, Plugin},
        {"isolate", no_argument, nullptr, Isolate},
        {"plugin-timeout", required_argument, nullptr, PluginTimeout},
        {"title", no_argument, nullptr, Title},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        // photographers' options
        {"strength", required_argument, nullptr, Strength},
        {"jpeg-subsampling", required_argument, nullptr, JpegSubsampling},
        {"auto-orient", no_argument, nullptr, AutoOrient},
        {"colour", required_argument, nullptr, Colour},
        {nullptr, 0, nullptr, 0},
    };
    CommandLine line;
    line.batch.settings.pixelCap = DefaultPixelCap;
    line.batch.settings.maxMemory = DefaultMemoryBudget();
    line.batch.jobs = UsableCores();
    auto bad = [&](const std::string &why) {
        *error = why;
        return std::nullopt;
    };

    opterr = 0; // the messages are ours
    optind = 1;
    int longIndex = -1;
    for (int c; (c = getopt_long(argc, argv, ":o:j:qvr0nhV", options, &longIndex)) != -1;
         longIndex = -1) {
        // An empty value is most often an unset variable ("-o $DIR"); taken
        // as nothing, it would turn the next argument into the value.
        if (optarg && !*optarg)
            return bad("option '" +
                       (longIndex >= 0 ? std::string("--") + options[longIndex].name
                                       : std::string("-") + static_cast<char>(c)) +
                       "' needs a value, not an empty one");
        switch (c) {
        case 'o':
            line.request.outputDirectory = optarg;
            break;
        case 'q':
            line.quiet = true;
            break;
        case 'v':
            line.batch.verbose = true;
            break;
        case 'r':
            line.request.recursive = true;
            break;
        case Suffix:
            // a part of a name: a '/' would send the output elsewhere
            if (std::strchr(optarg, '/'))
                return bad(std::string("--suffix takes text without '/', not '") + optarg + "'");
            line.request.suffix = optarg;
            break;
        case InPlace:
            line.request.inPlace = true;
            break;
        case FilesFrom:
            line.request.filesFrom = optarg;
            break;
        case '0':
            line.request.nulSeparated = true;
            break;
        case Format:
            line.request.format = FormatFromWord(optarg);
            if (!line.request.format)
                return bad(std::string("--format takes png, jpeg, bmp, tiff or webp, not '") +
                           optarg + "'");
            break;
        case 'n':
            line.batch.settings.noClobber = true;
            break;
        case Background:
            if (!ParseColour(optarg, &line.batch.settings.encode.background))
                return bad(std::string("--background takes a colour as #rrggbb, not '") + optarg +
                           "'");
            break;
        case Strip:
            line.batch.settings.encode.strip = true;
            break;
        case WebpLossless:
            line.batch.settings.encode.webpLossless = true;
            break;
        case Plugin:
            line.pluginPath = optarg;
            break;
        case Isolate:
            line.isolate = true;
            break;
        case Report:
            line.reportPath = optarg;
            break;
        // photographers' options
        case AutoOrient:
            line.batch.settings.steps.autoOrient = true;
            break;
        case Colour:
            if (std::strcmp(optarg, "keep") != 0 && std::strcmp(optarg, "srgb") != 0)
                return bad(std::string("--colour takes keep or srgb, not '") + optarg + "'");
            line.batch.settings.steps.toSrgb = std::strcmp(optarg, "srgb") == 0;
            break;
        case JpegSubsampling:
            line.batch.settings.encode.jpegSubsampling = SubsamplingFromWord(optarg);
            if (!line.batch.settings.encode.jpegSubsampling)
                return bad(std::string("--jpeg-subsampling takes 444, 422 or 420, not '") + optarg +
                           "'");
            break;
        case Title:
            line.mode = Mode::Title;
            break;
        case 'h':
            line.mode = Mode::Help;
            return line;
        case 'V':
            line.mode = Mode::Version;
            return line;
        case ':':
            return bad("option '" + OptionName(optopt, argv[optind - 1]) + "' needs a value");
        default:
            if (const NumericOption *numeric = NumericOptionOf(c)) {
                unsigned long long number;
                if (!ParseNumber(optarg, *numeric, &number))
                    return bad(std::string(numeric->name) + " takes " + numeric->takes + ", not '" +
                               optarg + "'");
                numeric->set(line, number);
                break;
            }
            return bad("unknown option '" + OptionName(optopt, argv[optind - 1]) + "'");
        }
    }
    std::vector<std::string> operands(argv + optind, argv + argc);
    if (line.mode == Mode::Title) {
        if (!operands.empty())
            return bad("--title takes no files");
        return line;
    }
    const JobRequest &request = line.request;
    const bool batch =
        !request.outputDirectory.empty() || request.inPlace || !request.suffix.empty();
    if (request.inPlace && !request.suffix.empty())
        return bad("--suffix names new files; it does not go with --in-place");
    if (request.recursive && request.outputDirectory.empty())
        return bad("-r needs -o DIR, under which each tree is mirrored");
    if (batch) {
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
    if (line.reportPath == "-" && line.request.output == "-")
        return bad("--report - and OUTPUT - would both be standard output");
    line.batch.showProgress = !line.quiet && isatty(STDERR_FILENO);
    line.batch.summary = !line.quiet && batch;
    return line;
}
