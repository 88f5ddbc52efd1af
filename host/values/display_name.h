#pragma once

#include <string>

// A file name as a message may show it: unchanged when it is plain text,
// otherwise in double quotes with its control characters escaped (\n,
// \x1b, ...), so that a message stays one line and cannot drive the
// terminal.
std::string DisplayName(const std::string &name);
