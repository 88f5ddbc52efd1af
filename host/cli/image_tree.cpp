#include "cli/image_tree.h"

#include "formats/format_registry.h"
#include "values/display_name.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

std::optional<std::vector<std::string>>
ImagesUnder(const std::string &directory, const std::string &skipped, std::string *error) {
    std::vector<std::string> images;
    std::error_code failed;
    // looked for now, not when the run was planned: a list names its
    // folders after the output folder has been made
    struct stat status;
    const bool skipping = stat(skipped.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    fs::recursive_directory_iterator walk(directory, failed), end;
    fs::path last = directory; // what a failure is most likely about: the folder entered
    for (; !failed && walk != end; walk.increment(failed)) {
        last = walk->path();
        std::error_code unreadable;
        struct stat entry;
        if (skipping && walk->is_directory(unreadable) && stat(walk->path().c_str(), &entry) == 0 &&
            entry.st_dev == status.st_dev && entry.st_ino == status.st_ino) {
            walk.disable_recursion_pending();
            continue;
        }
        if (walk->is_regular_file(unreadable) && FormatFromName(walk->path().filename()))
            images.push_back(walk->path().lexically_relative(directory).string());
    }
    if (failed) {
        *error = "cannot read " + DisplayName(last.string()) + ": " + failed.message();
        return std::nullopt;
    }
    std::sort(images.begin(), images.end());
    return images;
}
