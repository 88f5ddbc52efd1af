#pragma once

#include <string>

// "1.0.0": the boundary header's version.
std::string ProgramVersion();

// What --version prints: program's name and the version, and the licence.
std::string VersionText(const std::string &program);
