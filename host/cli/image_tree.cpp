#include "cli/image_tree.h"

#include "formats/format_registry.h"
#include "values/display_name.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

std::optional<std::vector<std::string>> ImagesUnder(const std::string &directory,
                                                    std::string *error) {
    std::vector<std::string> images;
    std::error_code failed;
    fs::recursive_directory_iterator walk(directory, failed), end;
    fs::path last = directory; // what a failure is most likely about: the folder entered
    for (; !failed && walk != end; walk.increment(failed)) {
        last = walk->path();
        std::error_code unreadable;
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
