// The directory that -o names, made with its missing parents. Runs started
// side by side may make the same one at once: one that appears meanwhile
// is as good as one made here.
#pragma once

#include <string>

// On failure says why in *error.
bool MakeOutputDirectory(const std::string &directory, std::string *error);
