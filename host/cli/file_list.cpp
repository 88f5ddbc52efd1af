/*
 * Splits a stream of names at newlines or NULs, one byte at a time, so a name can be used before
 * the next has arrived. Next tells a plain end from a failure by *error alone, which it leaves
 * untouched at a plain end; ReadFileList therefore clears the string before its loop and looks at
 * it afterwards. Once ended_ is set, the stream is not read again.
 */
#include "cli/file_list.h"

#include "values/display_name.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_set>

FileList::FileList(const std::string &path, bool nulSeparated, std::string *error)
    : nulSeparated_(nulSeparated), shown_(path == "-" ? "standard input" : DisplayName(path)) {
    // On failure file_ stays null, and Next hands it to getc unchecked, so callers must ask
    // Opened() first.
    file_ = path == "-" ? stdin : std::fopen(path.c_str(), "r");
    if (!file_)
        *error = "cannot read " + DisplayName(path) + ": " + std::strerror(errno);
}

FileList::~FileList() {
    // Standard input belongs to the whole process and is left open.
    if (file_ && file_ != stdin)
        std::fclose(file_);
}

std::optional<std::string> FileList::Next(std::string *error) {
    if (ended_)
        return std::nullopt;
    auto stop = [&](const std::string &why) {
        ended_ = true;
        *error = why;
        return std::nullopt;
    };
    const int separator = nulSeparated_ ? '\0' : '\n';
    std::string name;
    for (;;) {
        const int c = std::getc(file_);
        if (c == EOF) {
            ended_ = true;
            // getc gives EOF for an error as well as for the end; a name cut short by an error
            // must not pass for a whole one.
            if (std::ferror(file_))
                return stop("cannot read " + shown_ + ": " + std::strerror(errno));
            if (name.empty())
                return std::nullopt;
            return name; // the last name needs no separator after it
        }
        if (c != separator) {
            // no file has such a name: it would be cut short at the NUL
            if (c == '\0')
                return stop("a line of " + shown_ +
                            " has a NUL in it; use -0 for NUL-separated names");
            // Tested before the byte is added: a name of exactly PATH_MAX bytes passes, and one
            // more byte is refused. This also bounds the memory an endless line can take.
            if (name.size() == PATH_MAX)
                return stop("a name in " + shown_ + " is longer than " + std::to_string(PATH_MAX) +
                            " bytes");
            name += static_cast<char>(c);
            continue;
        }
        if (!name.empty())
            return name;
        // find -print0 writes no empty names; blank lines are only spacing
        if (nulSeparated_)
            return stop(shown_ + " has an empty name (two NULs in a row)");
    }
}

std::optional<std::vector<std::string>> ReadFileList(const std::string &path, bool nulSeparated,
                                                     std::string *error) {
    FileList list(path, nulSeparated, error);
    if (!list.Opened())
        return std::nullopt;
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    error->clear();
    while (std::optional<std::string> name = list.Next(error)) {
        // the same input twice would be written to one output twice
        if (!seen.insert(*name).second) {
            *error = DisplayName(*name) + " is listed twice in " + list.Shown();
            return std::nullopt;
        }
        names.push_back(std::move(*name));
    }
    if (!error->empty())
        return std::nullopt;
    return names;
}
