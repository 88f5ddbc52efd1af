#pragma once

#include <string>

// The directory of the running test program, with a trailing separator:
// the build tree's top, where the module and the host program sit too.
std::string ProgramDirectory();
