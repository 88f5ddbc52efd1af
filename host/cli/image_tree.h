// The images in a directory tree, for -r: what a user would expect to be
// filtered, and nothing a link could lead outside the tree to.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The files under directory whose names have an image extension, as paths
// relative to it, sorted. Links to files are taken; links to directories
// are not followed, and the folder skipped names, by any name, is left out
// with everything under it: a run's own outputs are not its inputs. On
// failure returns nothing and says why in *error.
std::optional<std::vector<std::string>> ImagesUnder(const std::string &directory,
                                                    const std::string &skipped, std::string *error);
