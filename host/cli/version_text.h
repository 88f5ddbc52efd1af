#pragma once

#include <string>

// "1.0.0": the boundary header's version.
std::string ProgramVersion();

// What --version prints: the program's name and version, and its licence.
std::string VersionText();
