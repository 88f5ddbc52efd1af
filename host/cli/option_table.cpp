/*
 * Holds one table of options and the code that finds a row, reads a value for it and puts its rule
 * into words. A caller gets a row from Options or OptionNamed, lets ReadOptionValue turn the text
 * into an OptionValue by the row's kind and limits, and then hands that to the row's apply, which
 * writes it into the CommandLine. Apply checks nothing again, so a value that ReadOptionValue
 * refused must not reach it. Takes, HelpSentence and RefusedValue draw on the same rows, so a
 * changed limit or word changes the reading and the wording together.
 */
#include "cli/option_table.h"
#include "formats/identity_hald.h"

#include "formats/format_registry.h"
#include "values/list_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The faces are flags joined with |, so an option can show in several places and be left out of
// others. The rows that leave OnCommandLine out, such as scheduler and retries, have no apply
// either: code that fills a CommandLine has to look at faces before it calls apply.
constexpr unsigned EveryFace = OnCommandLine | InToneFile | InToneFiles | InDask;
// Serves as a limit and as a mark. No 64-bit number is above it, so the upper check in
// ReadOptionValue lets everything through, and Takes and HelpSentence compare high with it to
// leave out a range that would end in 18446744073709551615.
constexpr unsigned long long Unbounded = UINT64_MAX;

// Gives a reference into line, not a copy, so that an apply can assign through it; a return by
// value would lose each setting without an error.
EncodeSettings &Encode(CommandLine &line) { return line.batch.settings.encode; }
// A reference into line as well, for the settings that change pixels rather than how the file is
// encoded: strength, autoOrient and toSrgb.
PixelSteps &Steps(CommandLine &line) { return line.batch.settings.steps; }

// The words that help and refusals list for the format option. They do not decide what is
// accepted: that row has a pick, so ReadOptionValue asks FormatIndex and never compares with this
// list.
std::vector<std::string> FormatChoices() {
    std::vector<std::string> words;
    // Taken from the registry at each call, so a format added there shows up in the help without a
    // change here. The table holds the function and not its result, so building the table does not
    // call Formats().
    for (const ImageFormat *format : Formats())
        words.push_back(FormatWord(*format));
    return words;
}

// The format row's pick: the word's place in Formats(), which the row's apply uses to index that
// same list, or -1 for a word that names no format. The result is signed for the sake of that -1.
long FormatIndex(const std::string &word) {
    const ImageFormat *format = FormatFromWord(word);
    const std::vector<const ImageFormat *> &formats = Formats();
    // Compares pointers, not contents, so it counts on FormatFromWord giving a pointer that is
    // itself an element of Formats(). For an unknown word format is null, and the line below drops
    // whatever this search found.
    const auto found = std::find(formats.begin(), formats.end(), format);
    return format ? static_cast<long>(found - formats.begin()) : -1;
}

// The order carries the meaning: ReadOptionValue stores the word's index, and the colour row's
// apply sets toSrgb when that is 1. Swapping the two would make "keep" convert; a new word belongs
// at the end.
std::vector<std::string> ColourWords() { return {"keep", "srgb"}; }
// As with the colour words, the index is what counts: "require" has to stay at 1, which the
// plugin-sandbox row's apply tests for.
std::vector<std::string> SandboxWords() { return {"best", "require"}; }
// as JPEG tools name them, in the order of ChromaSubsampling
std::vector<std::string> SubsamplingWords() { return {"444", "422", "420"}; }
// Here the first word is the one tested: jpeg-optimize is on when the index is 0. An option that
// reuses this list has to compare with 0 for yes, not take the index as a bool, which would turn
// "yes" into false.
std::vector<std::string> YesNoWords() { return {"yes", "no"}; }

// Each option takes its value as its kind says, or none; each apply sets
// one field. Long-only options have a letter of 0.
const std::vector<OptionSpec> Table = {
    {.name = "output-dir",
     .letter = 'o',
     .kind = ValueKind::Directory,
     .metavar = "DIR",
     .help = "write each INPUT into DIR under its own name",
     .man = "Write each input into\n.I dir\nunder its own name.\nThe folder is made if it does not "
            "exist.",
     .faces = OnCommandLine | InDask,
     .apply = [](CommandLine &line,
                 const OptionValue &value) { line.request.outputDirectory = value.text; }},
    {.name = "recursive",
     .letter = 'r',
     .help = "with -o, filter the images in INPUT directories, their tree mirrored under DIR",
     .man =
         "With\n.BR \\-o :\nan input that is a folder is walked, and the images in it (the files "
         "with\nan image extension) are filtered into the same tree under\n.IR dir .\nSymbolic "
         "links to folders inside the tree are not followed, and\n.I dir\nitself, under any name, "
         "is "
         "left out of the tree it is in, so that a\nsecond run tones the tree again rather than "
         "its own outputs.",
     .faces = OnCommandLine,
     .apply = [](CommandLine &line, const OptionValue &) { line.request.recursive = true; }},
    {.name = "suffix",
     .kind = ValueKind::Name,
     .metavar = "TEXT",
     .help = "name each output NAME-TEXT.EXT, beside its INPUT or in DIR",
     .man = "Name each output\n.IB name \\- text . ext\nbeside its input, or in\n.I dir\nwith\n.BR "
            "\\-o ,\nso that a batch can write next to its inputs without replacing them.",
     .faces = OnCommandLine,
     .apply = [](CommandLine &line,
                 const OptionValue &value) { line.request.suffix = value.text; }},
    {.name = "in-place",
     .help = "replace each INPUT by its toned version",
     .man = "Replace each input by its toned version.\nIt does not go with\n.BR \\-o ,\n"
            ".B \\-\\-suffix\nor\n.BR \\-\\-page ,\nwhich would name new files or keep one "
            "image of a file of several.",
     .faces = OnCommandLine,
     .apply = [](CommandLine &line, const OptionValue &) { line.request.inPlace = true; }},
    {.name = "files-from",
     .kind = ValueKind::File,
     .metavar = "FILE",
     // rq-sep-dask reads the whole list first: what rq-sep does with a list
     // still being written is the man page's to tell
     .help = "also filter the files named in FILE, one a line ('-': standard input)",
     .man =
         "Also filter the files named in\n.IR file ,\none a line\n.RB ( \\- :\nstandard input), "
         "after the operands.\nAn empty list is nothing to do, and the program exits with status "
         "0.\nThe list is read as the run goes, a bounded window ahead of the files\nbeing "
         "filtered, so that a list still being written (by\n.BR find ,\nsay) has its first files "
         "filtered at once; until its end is read, the\nprogress bar shows the files and "
         "megapixels "
         "done, with no bar or time\nleft.\nEach name is checked against the files before it, as "
         "the operands are\nagainst each other; a name refused (listed twice, the same file as "
         "an\nearlier one, written to an earlier one's output, an earlier one's\noutput, one that "
         "would replace an input, the list itself, longer than\nPATH_MAX, empty\nwith\n.BR \\-0 "
         ",\nor with a NUL in a line) ends the list there: the files listed before\nit are "
         "finished, none from it on is begun, and the exit status is 2.",
     .faces = OnCommandLine | InDask,
     .apply = [](CommandLine &line,
                 const OptionValue &value) { line.request.filesFrom = value.text; }},
    {.name = "null",
     .letter = '0',
     .help = "names in --files-from end with NUL, not newline",
     .man = "The names in\n.B \\-\\-files\\-from\nend with a NUL character, not a newline, as\n.B "
            "find "
            "\\-print0\nwrites them.",
     .faces = OnCommandLine | InDask,
     .apply = [](CommandLine &line, const OptionValue &) { line.request.nulSeparated = true; }},
    {.name = "format",
     .kind = ValueKind::Word,
     .metavar = "FORMAT",
     .words = FormatChoices,
     .pick = FormatIndex,
     .defaultText = "the input's",
     .help = "the output's format where its name does not say it, as for OUTPUT '-'; in a "
             "batch each output's extension too",
     .man = "The format of standard output, and in a batch each output's extension too.",
     .faces = EveryFace,
     .apply = [](CommandLine &line,
                 const OptionValue &value) { line.request.format = Formats()[value.word]; }},
    {.name = "no-clobber",
     .letter = 'n',
     .help = "leave existing outputs alone, and say so",
     .man = "Leave existing outputs alone, and report them as skipped.",
     .faces = EveryFace,
     .apply = [](CommandLine &line, const OptionValue &) { line.batch.settings.noClobber = true; }},
    {.name = "jobs",
     .letter = 'j',
     .kind = ValueKind::Number,
     .metavar = "N",
     .low = 1,
     .high = 1024,
     .noun = "number",
     .defaultText = "one per core this process may run on",
     .help = "filter N files at once",
     .man = "Filter\n.I n\nfiles at once.\nBy default, as many as the processor cores this process "
            "may "
            "run on: its CPU\naffinity, and its cgroup's CPU quota where one is set.",
     .faces = OnCommandLine,
     .apply =
         [](CommandLine &line, const OptionValue &value) {
             // The cast loses nothing, since the row's limits hold the number to 1 to 1024. The
             // lower limit also keeps 0 out, which would ask for a batch that filters no file at a
             // time.
             line.batch.jobs = static_cast<unsigned>(value.number);
         }},
    {.name = "quiet",
     .letter = 'q',
     .help = "no progress bar and no summary; errors still show",
     .man = "Print no progress bar and no summary; errors are still printed.",
     .faces = OnCommandLine | InDask,
     .apply = [](CommandLine &line, const OptionValue &) { line.quiet = true; }},
    {.name = "verbose",
     .letter = 'v',
     .help = "a line for each file as it is done",
     .man =
         "Print a line for each file as it is done: its input and output, its size in\npixels, the "
         "size of the output and the time it took.",
     .faces = OnCommandLine,
     .apply = [](CommandLine &line, const OptionValue &) { line.batch.verbose = true; }},
    {.name = "report",
     .kind = ValueKind::File,
     .metavar = "FILE",
     .help = "a line of JSON for each file to FILE ('-': standard output): input, output, status "
             "(toned, skipped or failed), error, pixels, seconds",
     .man =
         "Write a line of JSON for each file to\n.I file\n.RB ( \\- :\nstandard output) as it is "
         "done, with the fields\n.BR input ,\n.BR output ,\n.B status\n.RB ( toned ,\n.B "
         "skipped\nor\n.BR failed ),\n.B error\n(the message, or null),\n.B pixels\nand\n.BR "
         "seconds ,\nfor other programs to read.\nBytes of a name that are not UTF-8 are written "
         "as the lone surrogates\n.BR \\eudc80 \" to \" \\eudcff .",
     .faces = OnCommandLine | InDask,
     .apply = [](CommandLine &line, const OptionValue &value) { line.reportPath = value.text; }},
    {.name = "jpeg-quality",
     .kind = ValueKind::Number,
     .metavar = "N",
     .low = 1,
     .high = 100,
     .noun = "number",
     .defaultText = "a JPEG input's, estimated from its tables; otherwise 90",
     .help = "JPEG quality",
     .man =
         "JPEG quality.\nBy default a JPEG input's own, estimated from its quantisation tables "
         "(the\nnearest of libjpeg's scaled standard tables, or the tables themselves where\nthey "
         "are of another design), and 90 for other inputs.",
     .faces = EveryFace,
     .apply =
         [](CommandLine &line, const OptionValue &value) {
             // Within 1 to 100 by the row's limits, so it fits an int. The default in defaultText
             // is only words for the help: nothing here sets it, so a change of the real default
             // has to be made in both places.
             Encode(line).jpegQuality = static_cast<int>(value.number);
         }},
    {.name = "png-compression",
     .kind = ValueKind::Number,
     .metavar = "N",
     .high = 12,
     .noun = "number",
     .defaultText = "6",
     .help = "PNG compression, the higher the smaller and slower",
     .man = "PNG compression level: the higher, the smaller and slower.",
     .faces = EveryFace,
     .apply =
         [](CommandLine &line, const OptionValue &value) {
             Encode(line).pngCompression = static_cast<int>(value.number);
         }},
    {.name = "webp-quality",
     .kind = ValueKind::Number,
     .metavar = "N",
     .high = 100,
     .noun = "number",
     .defaultText = "90",
     .help = "lossy WebP quality",
     .man = "Lossy WebP quality.",
     .faces = EveryFace,
     .apply =
         [](CommandLine &line, const OptionValue &value) {
             // Sets the quality alone. webp-lossless has a field of its own, and neither apply
             // clears the other's, so both can be set at once, whichever was given first.
             Encode(line).webpQuality = static_cast<int>(value.number);
         }},
    {.name = "webp-lossless",
     .help = "lossless WebP, which keeps every pixel",
     .man = "Write lossless WebP, which keeps every pixel, including the colour under\ntransparent "
            "ones.",
     .faces = EveryFace,
     .apply = [](CommandLine &line, const OptionValue &) { Encode(line).webpLossless = true; }},
    {.name = "background",
     .kind = ValueKind::Colour,
     .metavar = "#RRGGBB",
     .defaultText = "#ffffff",
     .help = "what transparency is shown over in a JPEG output",
     .man = "The colour transparency is shown over in a JPEG output.",
     .faces = EveryFace,
     .apply = [](CommandLine &line,
                 const OptionValue &value) { Encode(line).background = value.bgr; }},
    {.name = "strip",
     .help = "write no metadata",
     .man = "Write no metadata.",
     .faces = EveryFace,
     .apply = [](CommandLine &line, const OptionValue &) { Encode(line).strip = true; }},
    {.name = "page",
     .kind = ValueKind::Number,
     .metavar = "N",
     .low = 1,
     .high = Unbounded,
     .noun = "number",
     .help =
         "of a multi-page TIFF or an animation, tone only image N (from 1); without it such a file "
         "is refused",
     .man =
         "Of a multi-page TIFF, an APNG or an animated WebP, tone only image\n.I n\n(from 1) into "
         "the output, whatever its format.\nOf an APNG only the first frame, when it is the still "
         "image, and of an\nanimated WebP only the first frame, when it covers the whole canvas, "
         "can be\npicked.\nWithout it such a file is refused with its count of pages or frames, "
         "rather\nthan toned as its first image with the others dropped; a multi-page "
         "TIFF\nwritten "
         "as a TIFF has all its pages toned instead.\nIt does not go with\n.BR \\-\\-in\\-place ,\n"
         "which would replace a file of several images by one of them.",
     .faces = EveryFace,
     .apply =
         [](CommandLine &line, const OptionValue &value) {
             line.batch.settings.page = static_cast<int>(value.number);
         }},
    // photographers' options
    {.name = "strength",
     .kind = ValueKind::Number,
     .metavar = "PERCENT",
     .high = 100,
     .noun = "percentage",
     .defaultText = "100",
     .help = "how much of the toning to apply",
     .man =
         "How much of the toning to apply: each output\nchannel is (in \\(mu (100 \\- p) + toned "
         "\\(mu p + 50) / 100, so 0 gives the\ninput's pixels back.",
     .faces = EveryFace,
     .apply =
         [](CommandLine &line, const OptionValue &value) {
             // The limit of 100 keeps the weight 100 - p in the formula above from going below 0.
             // By that formula an input of 10 toned to 13 at 50 percent gives (10 * 50 + 13 * 50 +
             // 50) / 100 = 12; the + 50 rounds, where plain division would give 11.
             Steps(line).strength = static_cast<int>(value.number);
         }},
    {.name = "jpeg-subsampling",
     .kind = ValueKind::Word,
     .metavar = "S",
     .words = SubsamplingWords,
     .defaultText = "a JPEG input's; otherwise 420",
     .help = "JPEG chroma subsampling",
     .man =
         "JPEG chroma subsampling.\nBy default a JPEG input's own (4:4:4, 4:2:2, 4:2:0 or 4:4:0), "
         "and 4:2:0\nfor other inputs.",
     .faces = EveryFace,
     .apply =
         [](CommandLine &line, const OptionValue &value) {
             // The index becomes the enumerator with no lookup between them: "422" is word 1 and
             // so the ChromaSubsampling whose value is 1. A word inserted in SubsamplingWords
             // without the same change in the enum would choose another subsampling for the words
             // after it.
             Encode(line).jpegSubsampling = static_cast<ChromaSubsampling>(value.word);
         }},
    {.name = "jpeg-optimize",
     .kind = ValueKind::Word,
     .metavar = "WHEN",
     .words = YesNoWords,
     .defaultText = "yes",
     .help = "Huffman tables made for each JPEG output, a smaller file for a little more "
             "time; no: the standard tables",
     .man = ".B yes\n(the default): each JPEG output gets Huffman tables made for its own\nimage, "
            "so that a re-saved photo does not grow at the quality it had; the\npixels are the "
            "same as with the standard tables, and the file about a\ntenth smaller, for a second "
            "pass over the image's coefficients, which are\nheld whole (counted in\n.BR "
            "\\-\\-max\\-memory ).\n.BR no :\nthe standard tables, written as the rows come.",
     .faces = OnCommandLine,
     .apply = [](CommandLine &line,
                 const OptionValue &value) { Encode(line).jpegOptimize = value.word == 0; }},
    {.name = "jpeg-progressive",
     .help = "write progressive JPEG (a progressive input is otherwise written baseline)",
     .man = "Write progressive JPEG, whose tables are always made for the image.\nWithout it "
            "every JPEG output is baseline, a progressive input's too.",
     .faces = OnCommandLine,
     .apply = [](CommandLine &line, const OptionValue &) { Encode(line).jpegProgressive = true; }},
    {.name = "auto-orient",
     .help =
         "turn the pixels as the EXIF orientation says and write the orientation as top-left; the "
         "image is then held whole, within --max-memory",
     .man = "Turn the pixels as the input's EXIF orientation says, and write the\norientation as 1 "
            "(top-left).\nEXIF's thumbnail, stored as the photo is, is turned with it (and "
            "toned),\nso that a preview shows the image as it now stands.\nA turned image is "
            "held whole, within\n.BR \\-\\-max\\-memory .",
     .faces = EveryFace,
     .apply = [](CommandLine &line, const OptionValue &) { Steps(line).autoOrient = true; }},
    {.name = "colour",
     .kind = ValueKind::Word,
     .metavar = "WHICH",
     .words = ColourWords,
     .defaultText = "keep",
     .help = "how colour is taken: keep tones the pixels as they are encoded and keeps their "
             "profile; srgb converts an image with an ICC profile to sRGB first (-v says so)",
     .man = ".B keep\ntones the pixels as they are encoded and keeps their ICC\nprofile, so a "
            "wide-gamut photo gives a more saturated sepia than the same\nphoto in sRGB.\n.B "
            "srgb\nconverts an image with an RGB ICC profile (or a grey image with a grey\none) "
            "to sRGB first (lcms2, perceptual intent) and writes the sRGB profile;\nan image "
            "without one is taken as sRGB.\nWith\n.BR \\-v ,\none line names the profile "
            "converted from, by its description:\n.RS\n.EX\nrq-sep: photo.png: converted to "
            "sRGB from the ICC profile 'Adobe RGB (1998)'\n.EE\n.RE\nA profile whose colour "
            "space does not fit the pixels (a grey profile beside\ncolour pixels, a CMYK one) "
            "describes other pixels than these: it is never\napplied, and the warning\n"
            "\\(lqleft out of the metadata: an ICC profile of \\fISPACE\\fR data, which does "
            "not\nfit the colour pixels; ignored\\(rq\nsays so, with or without\n.BR "
            "\\-\\-colour .",
     .faces = EveryFace,
     .apply = [](CommandLine &line,
                 const OptionValue &value) { Steps(line).toSrgb = value.word == 1; }},
    {.name = "max-pixels",
     .kind = ValueKind::Number,
     .metavar = "N",
     .low = 1,
     .high = Unbounded,
     .noun = "number",
     .defaultText = "268435456",
     .help = "refuse images of more than N pixels",
     .man = "Refuse images of more than\n.I n\npixels.\nThe pages toned into one file (a "
            "multi-page TIFF written as a TIFF)\nare "
            "counted together, as one image of all their pixels;\nwith\n.BR \\-\\-page ,\nonly "
            "that page counts.",
     .faces = EveryFace,
     .apply = [](CommandLine &line,
                 const OptionValue &value) { line.batch.settings.pixelCap = value.number; }},
    {.name = "max-memory",
     .kind = ValueKind::Size,
     .metavar = "SIZE",
     .low = 1,
     .high = Unbounded,
     .defaultText = "a quarter of the memory available",
     .help = "memory for images that must be decoded whole, shared by all files at once; K, M or G "
             "suffixes",
     .man =
         "The memory for images that must be decoded or encoded whole (interlaced\nPNG, "
         "progressive JPEG, RLE BMP, WebP, an image that\n.B \\-\\-auto\\-orient\nturns), shared "
         "by all the files being\nfiltered at once; a file waits while others hold it, and a file "
         "that alone\nneeds more fails.\n.I size\ntakes a\n.BR K ,\n.B M\nor\n.B G\nsuffix.\nBy "
         "default, a quarter of the memory available: of physical memory, or of\nthe cgroup's "
         "memory limit where that is smaller.",
     .faces = EveryFace,
     .apply = [](CommandLine &line,
                 const OptionValue &value) { line.batch.settings.maxMemory = value.number; }},
    {.name = "plugin",
     .kind = ValueKind::File,
     .metavar = "PATH",
     .help = "use the filter plug-in at PATH instead of RQ_SEP; it runs in a process of its own",
     .man =
         "Use the filter plug-in at\n.I path\ninstead of the RQ_SEP module installed with the "
         "program.\nA plug-in given this way runs in a process of its own, one for each file,\nand "
         "is checked, not trusted: one that reads or writes rows outside the\nimage or out of "
         "order, stores a row it has not fetched, hands over a row\nbuffer that cannot be used, "
         "crashes, exits or stops making progress fails\nthe file, and the batch goes on.",
     .faces = OnCommandLine,
     .apply = [](CommandLine &line, const OptionValue &value) { line.pluginPath = value.text; }},
    {.name = "isolate",
     .help = "run RQ_SEP in a process of its own as well",
     .man =
         "Run the RQ_SEP module installed with the program in a process of its own\nas well; the "
         "output is the same, a little slower.",
     .faces = OnCommandLine,
     .apply = [](CommandLine &line, const OptionValue &) { line.isolate = true; }},
    {.name = "plugin-timeout",
     .kind = ValueKind::Number,
     .metavar = "SECONDS",
     .low = 1,
     .high = 86400,
     .noun = "number of seconds",
     .defaultText = "60",
     .help = "fail a file whose plug-in process makes no progress for SECONDS",
     .man = "Fail a file whose plug-in process makes no progress for\n.IR seconds ,\ncounted "
            "afresh at "
            "every block of rows it is handed.",
     .faces = OnCommandLine,
     .apply =
         [](CommandLine &line, const OptionValue &value) {
             // main multiplies this by 1000 before it hands it to LoadIsolated. The row's upper
             // limit of 86400 makes that 86400000 at most, well inside a 32-bit int; a limit above
             // 2147483 would no longer fit one.
             line.pluginTimeoutSeconds = static_cast<int>(value.number);
         }},
    {.name = "hald-clut",
     .kind = ValueKind::Number,
     .metavar = "LEVEL",
     .low = SmallestHaldLevel,
     .high = LargestHaldLevel,
     .noun = "level",
     .help = "write to the one FILE the identity Hald CLUT of LEVEL toned, for tools that take "
             "a lookup table; level 16 is exact for every colour",
     .man = "Write to the one\n.I file\nthe identity Hald CLUT of\n.I level\ntoned by the "
            "filter, at\n.B \\-\\-strength\nwhen given: a lookup table for tools that take "
            "one, such as ImageMagick's\n.B \\-hald\\-clut\nand ffmpeg's\n.B haldclut\n"
            "filter.\nRed steps fastest, then green, then blue, each of the\n.IR level "
            "\\(S2\nsteps of a channel the value step \\(mu 255 / (\\fIlevel\\fP\\(S2 "
            "\\(mi 1), rounded.\nLevel 16, an image of 4096 \\(mu 4096, holds every 24-bit "
            "colour as a step of\nits own, so the table is exact for every colour (under "
            "ImageMagick's\n.B \\-hald\\-clut\nand ffmpeg's\n.BR haldclut=interp=nearest "
            ");\nany lower level holds the filter's colours at its steps alone, and what a\n"
            "colour between them becomes is the tool's interpolation.\nThe table is written "
            "in the format the name's extension or\n.B \\-\\-format\nnames; an encoding "
            "that would change its values (a lossy one) is refused.\n"
            "It is written as an image's output is: a device, FIFO or socket in order (so "
            "that a full one fails and none is replaced by a file), through a link to its "
            "target, and with\n.B \\-n\nnot over a file already there.",
     .faces = OnCommandLine,
     .apply =
         [](CommandLine &line, const OptionValue &value) {
             // This option sets two fields, the mode as well as its value. The mode makes main
             // skip the batch plan and call WriteHaldClut instead. title, help and version assign
             // the same field, so when several are applied to one CommandLine the last one stands.
             line.mode = Mode::HaldClut;
             // Held between SmallestHaldLevel and LargestHaldLevel by the row. In this mode main
             // also reads request.output and dereferences request.format, neither of which is set
             // here, so both have to be filled in before main gets the line.
             line.haldLevel = static_cast<int>(value.number);
         }},
    {.name = "plugin-sandbox",
     .kind = ValueKind::Word,
     .metavar = "HOW",
     .words = SandboxWords,
     .defaultText = "best",
     .help = "how a plug-in's process is sandboxed: best sets up what the system has (-v says "
             "what it lacks); require refuses to run it where Landlock or seccomp is missing",
     .man = "How the process of a plug-in given with\n.B \\-\\-plugin\n(or of RQ_SEP under\n"
            ".BR \\-\\-isolate )\nis sandboxed.\n.B best\nsets up what the system has and says "
            "under\n.B \\-v\nwhat it lacks;\n.B require\nrefuses to run the plug-in where the "
            "kernel has no Landlock or no seccomp\nfilters.\nSee\n.B THE PLUG-IN'S BOX\nbelow.",
     .faces = OnCommandLine,
     .apply = [](CommandLine &line,
                 const OptionValue &value) { line.pluginSandboxRequired = value.word == 1; }},
    {.name = "title",
     .help = "print the plug-in's title and exit",
     .man = "Print the plug-in's title, in UTF-8, and exit.",
     .faces = OnCommandLine,
     .apply = [](CommandLine &line, const OptionValue &) { line.mode = Mode::Title; }},
    {.name = "help",
     .letter = 'h',
     .help = "show this help and exit",
     .man = "Show a summary of the options and exit.",
     .faces = OnCommandLine | InDask,
     .apply = [](CommandLine &line, const OptionValue &) { line.mode = Mode::Help; }},
    {.name = "version",
     .letter = 'V',
     .help = "show the version and the licence, and exit",
     .man = "Show the version and the licence, and exit.",
     .faces = OnCommandLine | InDask,
     .apply = [](CommandLine &line, const OptionValue &) { line.mode = Mode::Version; }},
    // rq-sep-dask's own: how the batch is spread
    {.name = "scheduler",
     .kind = ValueKind::Text,
     .metavar = "ADDRESS",
     .defaultText = "a local cluster of one worker process a core, on 127.0.0.1",
     .help = "a running dask-scheduler, such as tls://host:8786 (a tcp:// one runs whatever any "
             "client that reaches it sends)",
     .man = "A running\n.BR dask\\-scheduler ,\nsuch as\n.BR tls://host:8786 .\nA scheduler on\n"
            ".B tcp://\nruns whatever any client that reaches it sends, on every worker:\nuse one "
            "only on a network that trusted machines alone reach, or use TLS.",
     .faces = InDask},
    {.name = "tls-ca-file",
     .kind = ValueKind::File,
     .metavar = "FILE",
     .help = "with a tls:// scheduler, the certificate authority that signed the cluster's "
             "certificates (PEM)",
     .man = "With a\n.B tls://\nscheduler, the certificate authority (PEM) that signed the "
            "scheduler's\nand the workers' certificates.",
     .faces = InDask},
    {.name = "tls-cert",
     .kind = ValueKind::File,
     .metavar = "FILE",
     .help = "with a tls:// scheduler, this client's certificate (PEM), which may hold its key",
     .man = "With a\n.B tls://\nscheduler, this client's certificate (PEM), signed by\n.BR "
            "\\-\\-tls\\-ca\\-file ;\nit may hold the key too.",
     .faces = InDask},
    {.name = "tls-key",
     .kind = ValueKind::File,
     .metavar = "FILE",
     .help = "with a tls:// scheduler, the key of --tls-cert (PEM), where that does not hold it",
     .man = "With a\n.B tls://\nscheduler, the key (PEM) of\n.BR \\-\\-tls\\-cert ,\nwhere that "
            "file does not hold it.",
     .faces = InDask},
    {.name = "retries",
     .kind = ValueKind::Number,
     .metavar = "N",
     .high = 100,
     .noun = "number",
     .defaultText = "0",
     .help = "run a task again up to N times when it fails as a whole, its worker lost too often",
     .man = "Run a task again up to\n.I n\ntimes when it fails as a whole, as when the workers "
            "running it are\nlost more often than the scheduler allows; a file that fails fails "
            "alone,\nand is not tried again.",
     .faces = InToneFiles | InDask},
    {.name = "files-per-task",
     .kind = ValueKind::Number,
     .metavar = "N",
     .low = 1,
     .high = Unbounded,
     .noun = "number",
     .defaultText = "16",
     .help = "at most N files in a task, fewer where that gives every worker a few tasks",
     .man = "At most\n.I n\nfiles in a task, fewer where that gives every worker a few tasks.",
     .faces = InToneFiles | InDask},
};

// Reads a whole decimal number, with a K, M or G suffix in powers of 1024 when sized is true. It
// returns false on empty text, a leading sign, no digits, anything left over, or a result beyond
// 64 bits. *value may have been written by then, so it means something only after true. The
// option's own limits are the caller's to check.
bool ReadNumber(const char *text, bool sized, unsigned long long *value) {
    // strtoull takes a sign and negates modulo 2^64, so "-1" would come back as the largest number
    // there is, and an option with an Unbounded upper limit would accept it.
    if (!*text || *text == '-' || *text == '+')
        return false;
    char *end;
    // strtoull sets errno on overflow but does not clear it on success, so an error left by an
    // earlier call would make a good number look bad.
    errno = 0;
    *value = std::strtoull(text, &end, 10);
    // Overflow returns the largest value, which is also a number one can write out in full; only
    // errno tells the two apart. end stays at text when no digit was found, as for "M".
    if (errno != 0 || end == text)
        return false;
    // The test of *end matters beyond saving work: strchr counts the terminating NUL as part of
    // the string it searches, so a plain "512" would otherwise find a unit at the end of units and
    // be scaled by it.
    if (sized && *end) {
        static const char units[] = "KMG";
        // toupper lets "512m" pass as "512M". It is defined only for unsigned char values and EOF,
        // hence the cast: a byte above 127 can be negative as a plain char.
        const char *unit = std::strchr(units, std::toupper(static_cast<unsigned char>(*end)));
        // Just one letter may follow the digits, so "2GB" is refused. Reading end[1] stays inside
        // the text, as *end is known not to be its NUL.
        if (!unit || end[1])
            return false;
        // The unit's place in units says how often to multiply: K once, M twice, G three times.
        // "512M" gives 512 * 1024 * 1024 = 536870912. A larger unit can be added by appending its
        // letter, as long as the order stays ascending.
        for (ptrdiff_t power = 0; power <= unit - units; ++power) {
            // Checked before each multiplication, since unsigned overflow wraps without a sign:
            // 17179869184G is 2^34 * 2^30 = 2^64 and would come out as 0. It passes twice, reaches
            // 2^54 and is refused on the third round.
            if (*value > UINT64_MAX / 1024)
                return false;
            *value *= 1024;
        }
        // Steps over the letter, so that the last test sees the end of the text for "2G" as it
        // does for a bare number.
        ++end;
    }
    // For an option that is not sized this is what refuses a suffix: "12M" stops at the M.
    // Trailing spaces are refused too.
    return *end == '\0';
}

// #rrggbb as blue, green, red.
bool ReadColour(const char *text, std::array<uint8_t, 3> *bgr) {
    // Exactly '#' and six digits: the short form #fff is refused, not widened. The length is
    // checked first, so the loop below can read up to text[6].
    if (std::strlen(text) != 7 || text[0] != '#')
        return false;
    // strtoul alone is too lenient: it takes spaces, a sign and a 0x prefix, so "#0x12ab", which
    // has the right length, would be read as 0012ab. Testing each character leaves it only digits.
    for (int i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    // Six hex digits fit in 24 bits, so this cannot overflow. Red is the highest byte and the
    // casts keep the lowest eight bits, so "#ff8000" is stored as 00, 80, ff: blue, green, red.
    const unsigned long rgb = std::strtoul(text + 1, nullptr, 16);
    *bgr = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
            static_cast<uint8_t>(rgb >> 16)};
    return true;
}

} // namespace

// Hands out the table itself, not a copy, so pointers to its rows stay valid while the program
// runs. The rows are const: what an option was given is kept in the CommandLine, never here.
const std::vector<OptionSpec> &Options() { return Table; }

// Matches the full long name, without dashes before it; a shortened name or an option's letter
// finds nothing. The pointer is to a row of the table, so the caller does not own it. Names have
// to be unique, as the first match hides a later one.
const OptionSpec *OptionNamed(const std::string &name) {
    for (const OptionSpec &option : Table)
        if (name == option.name)
            return &option;
    // An unknown name is an ordinary result and not an error here; the caller has to test for null
    // before it uses the row.
    return nullptr;
}

// The option's name as an identifier, in which a '-' cannot stand: "max-memory" becomes
// "max_memory". OptionNamed does not undo this, so a keyword has to be turned back before it is
// looked up there.
std::string KeywordOf(const OptionSpec &option) {
    std::string keyword = option.name;
    for (char &c : keyword)
        if (c == '-')
            c = '_';
    return keyword;
}

// What the option accepts, as a phrase that fits after "takes" in RefusedValue; HelpSentence also
// puts it before the help of a Word option. A change to what ReadOptionValue accepts for a kind
// needs the same change here.
std::string Takes(const OptionSpec &option) {
    switch (option.kind) {
    case ValueKind::Number:
        // "Positive" leaves out 0, which is right because the Number rows with this limit, such as
        // page and max-pixels, have a low of 1. One that allowed 0 would need other words.
        if (option.high == Unbounded)
            return std::string("a positive ") + option.noun;
        // For jobs this gives "a number from 1 to 1024". Each Number row has to set noun, as a
        // null pointer cannot be added to a string, and the noun has to go with "a", not "an".
        return std::string("a ") + option.noun + " from " + std::to_string(option.low) + " to " +
               std::to_string(option.high);
    case ValueKind::Size:
        return "a size such as 512M or 2G";
    case ValueKind::Word:
        // Calls the row's words, so a Word row must have that function even when a pick does the
        // matching, as the format row does.
        return ListText(option.words(), "or");
    case ValueKind::Colour:
        return "a colour as #rrggbb";
    case ValueKind::Name:
        return "text without '/'";
    case ValueKind::None:
        return "no value";
    // These kinds put no condition on their text, so they share the answer below. The switch names
    // each kind and has no default, which lets a compiler that warns of unhandled enumerators
    // point here when one is added.
    case ValueKind::Text:
    case ValueKind::File:
    case ValueKind::Directory:
        break;
    }
    return "text";
}

// Builds the sentence in a fixed order: the choices, the help text, the range, the default. For
// jobs it is "filter N files at once, 1 to 1024 (default: one per core this process may run on)".
// That is why help texts in the table end without a full stop.
std::string HelpSentence(const OptionSpec &option) {
    std::string help = option.help;
    if (option.kind == ValueKind::Word)
        help = Takes(option) + ": " + help;
    // Size options get no range, as their limits would be shown in bytes, and neither do Unbounded
    // numbers, whose upper end says nothing to a reader.
    if (option.kind == ValueKind::Number && option.high != Unbounded)
        help += ", " + std::to_string(option.low) + " to " + std::to_string(option.high);
    // A null defaultText means there is no default worth telling, as for a switch; the test also
    // keeps the null from being added to the string.
    if (option.defaultText)
        help += std::string(" (default: ") + option.defaultText + ")";
    return help;
}

// Fills the field of *value that belongs to the option's kind, and text for every kind. It returns
// false when the text does not fit; the fields may have been changed by then and must not be used.
// It prints nothing: the message is the caller's, by way of RefusedValue.
bool ReadOptionValue(const OptionSpec &option, const char *text, OptionValue *value) {
    value->text = text;
    switch (option.kind) {
    case ValueKind::Number:
    case ValueKind::Size:
        // Both limits are included, and they are compared only once the number has been read. A
        // Size is compared after its suffix is applied, so max-memory's low of 1 refuses "0K" just
        // as it does "0".
        return ReadNumber(text, option.kind == ValueKind::Size, &value->number) &&
               value->number >= option.low && value->number <= option.high;
    case ValueKind::Word: {
        // A pick takes the place of the word list, for an option whose words are matched by other
        // code.
        if (option.pick) {
            const long picked = option.pick(text);
            // For -1 the cast gives a huge index, which would run far outside Formats(); the false
            // returned on the next line is what keeps an apply from using it.
            value->word = static_cast<size_t>(picked);
            return picked >= 0;
        }
        const std::vector<std::string> words = option.words();
        // Counts in value->word itself, so the index is already in place when a word matches:
        // "srgb" leaves 1. The comparison is exact, case included. When no word matches it is left
        // at the number of words, one past the last.
        for (value->word = 0; value->word < words.size(); ++value->word)
            if (words[value->word] == text)
                return true;
        return false;
    }
    case ValueKind::Colour:
        return ReadColour(text, &value->bgr);
    case ValueKind::Name:
        // a part of a name: a '/' would send the output elsewhere
        return !std::strchr(text, '/');
    // Nothing to check: for these kinds the text is taken as it is. Whether a named file or
    // directory exists is not looked at here, so a bad path only shows when it is used.
    case ValueKind::None:
    case ValueKind::Text:
    case ValueKind::File:
    case ValueKind::Directory:
        break;
    }
    return true;
}

// The message for a value that ReadOptionValue refused. The caller passes the option as the user
// spelled it and the value as it should be shown: "--jobs" and "0" give "--jobs takes a number
// from 1 to 1024, not 0". Both go in unchanged, so any quoting has to be done before.
std::string RefusedValue(const std::string &spelled, const OptionSpec &option,
                         const std::string &shown) {
    return spelled + " takes " + Takes(option) + ", not " + shown;
}
