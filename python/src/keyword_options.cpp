/*
 * Turns Python keyword arguments into a CommandLine by way of text: a value is type-checked, spelt
 * as the command line would spell it, parsed by ReadOptionValue and applied over the defaults.
 * Options() drives both public functions, so KeywordOptions looks up the same keywords that
 * OptionTable lists. A wrong Python type raises TypeError before any parsing, while text that the
 * option's reader refuses raises ValueError.
 */
#include "keyword_options.h"

#include <pybind11/stl.h>

#include <cstdio>

namespace py = pybind11;

namespace {

const char *KindName(ValueKind kind) {
    switch (kind) {
    case ValueKind::None:
        return "flag";
    case ValueKind::Number:
        return "number";
    case ValueKind::Size:
        return "size";
    case ValueKind::Word:
        return "word";
    case ValueKind::Colour:
        return "colour";
    case ValueKind::Text:
    case ValueKind::Name:
    case ValueKind::File:
    case ValueKind::Directory:
        break;
    }
    return "text";
}

// faces is a set of bits, so one option can give several names. With OnCommandLine and InDask set
// the result is ["rq-sep", "rq-sep-dask"], in the order of the array below.
py::list FaceNames(unsigned faces) {
    py::list names;
    const std::pair<OptionFace, const char *> known[] = {{OnCommandLine, "rq-sep"},
                                                         {InToneFile, "tone_file"},
                                                         {InToneFiles, "tone_files"},
                                                         {InDask, "rq-sep-dask"}};
    for (const auto &[face, name] : known)
        if (faces & face)
            names.append(name);
    return names;
}

std::string TypeName(const py::handle &value) {
    return py::str(py::type::of(value).attr("__name__"));
}

[[noreturn]] void WrongType(const std::string &keyword, const char *wanted,
                            const py::handle &value) {
    throw py::type_error(keyword + " must be " + wanted + ", not " + TypeName(value));
}

// Python's bool is a subclass of int, so without the second test True would pass as the number 1.
bool IsInt(const py::handle &value) {
    return py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value);
}

// (red, green, blue) as rq-sep takes a colour, "#rrggbb"; anything else
// as it is, for the check to refuse.
std::string ColourText(const py::handle &value) {
    if (py::isinstance<py::tuple>(value)) {
        const py::tuple rgb = py::reinterpret_borrow<py::tuple>(value);
        if (rgb.size() == 3) {
            int channels[3];
            for (size_t i = 0; i < 3; ++i) {
                // The type test comes first, so only ints are cast. A channel that is no int or
                // lies outside 0 to 255 gives empty text, which KeywordOptions reports as a
                // ValueError, not a TypeError.
                if (!IsInt(rgb[i]) || rgb[i].cast<long long>() < 0 ||
                    rgb[i].cast<long long>() > 255)
                    return "";
                channels[i] = rgb[i].cast<int>();
            }
            // Seven characters and the closing null: (255, 128, 0) becomes "#ff8000". The range
            // check above keeps each channel to two digits.
            char text[8];
            std::snprintf(text, sizeof text, "#%02x%02x%02x", channels[0], channels[1],
                          channels[2]);
            return text;
        }
        return "";
    }
    return value.cast<std::string>();
}

// The value as rq-sep would be given it on its command line.
std::string ValueText(const OptionSpec &option, const std::string &keyword,
                      const py::handle &value) {
    switch (option.kind) {
    case ValueKind::Number:
        if (!IsInt(value))
            WrongType(keyword, "an int", value);
        // Only the type is judged here. The decimal text goes on to ReadOptionValue, which decides
        // whether the number is acceptable.
        return py::str(value);
    case ValueKind::Size:
        if (IsInt(value))
            return py::str(value);
        if (!py::isinstance<py::str>(value))
            WrongType(keyword, "an int or a str", value);
        return value.cast<std::string>();
    case ValueKind::Colour:
        if (!py::isinstance<py::str>(value) && !py::isinstance<py::tuple>(value))
            WrongType(keyword, "a str or a tuple", value);
        return ColourText(value);
    // KeywordOptions deals with flags itself and calls this function for the other kinds.
    case ValueKind::None:
        break;
    case ValueKind::Text:
    case ValueKind::Name:
    case ValueKind::File:
    case ValueKind::Directory:
    case ValueKind::Word:
        if (!py::isinstance<py::str>(value))
            WrongType(keyword, "a str", value);
        return value.cast<std::string>();
    }
    return "";
}

} // namespace

py::list OptionTable() {
    py::list table;
    for (const OptionSpec &option : Options()) {
        py::dict entry;
        entry["name"] = option.name;
        entry["keyword"] = KeywordOf(option);
        // A zero letter becomes None. Both branches are made py::object because the conditional
        // operator needs one common type.
        entry["letter"] = option.letter ? py::object(py::str(std::string(1, option.letter)))
                                        : py::object(py::none());
        entry["kind"] = KindName(option.kind);
        entry["metavar"] = option.metavar ? py::object(py::str(option.metavar)) : py::none();
        entry["takes"] = Takes(option);
        entry["default"] =
            option.defaultText ? py::object(py::str(option.defaultText)) : py::none();
        entry["help"] = HelpSentence(option);
        entry["faces"] = FaceNames(option.faces);
        table.append(entry);
    }
    return table;
}

// Each call starts from fresh defaults and applies the keywords in the dict's order, so nothing
// carries over from an earlier call.
CommandLine KeywordOptions(const py::dict &keywords, OptionFace face, const char *function) {
    CommandLine line = DefaultCommandLine();
    for (const auto &[key, value] : keywords) {
        const std::string keyword = py::str(key);
        const OptionSpec *option = nullptr;
        // The face is part of the match: an option that exists but is not offered on this face
        // raises the same TypeError as a misspelt one.
        for (const OptionSpec &candidate : Options())
            if ((candidate.faces & face) && KeywordOf(candidate) == keyword)
                option = &candidate;
        if (!option)
            throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" +
                                 keyword + "'");
        // Tested after the lookup, so an unknown keyword raises even when its value is None.
        if (value.is_none())
            continue;
        OptionValue read;
        std::string text; // lives while apply copies it
        // False counts as the option not given and leaves the default alone. True calls apply with
        // read as it was constructed, since a flag has no value to parse.
        if (option->kind == ValueKind::None) {
            if (!py::isinstance<py::bool_>(value))
                WrongType(keyword, "a bool", value);
            if (!value.cast<bool>())
                continue;
        } else {
            text = ValueText(*option, keyword, value);
            // Empty text never reaches the parser, which covers both a "" from the caller and a
            // colour tuple that ColourText turned down. The message shows the caller's own value,
            // such as (300, 0, 0), not the text made from it.
            if (text.empty() || !ReadOptionValue(*option, text.c_str(), &read))
                throw py::value_error(RefusedValue(keyword, *option, py::repr(value)));
        }
        // An option without an apply function is still checked, but changes no setting.
        if (option->apply)
            option->apply(line, read);
    }
    return line;
}
