#pragma once

#include <string>

// The directory of the running program, with a trailing separator; empty
// when it cannot be told. In a build tree that is its top, where the
// module and the programs sit too.
std::string ProgramDirectory();

// Full path of the module built beside the running program.
std::string ModulePath();
