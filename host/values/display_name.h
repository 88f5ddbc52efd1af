#pragma once

#include <string>

// A file name as a message may show it: unchanged when it is plain text,
// otherwise in double quotes with its control characters (C0, C1, the
// bidirectional marks and overrides) and the bytes that are not UTF-8
// escaped (\n, \x1b, \xe2\x80\xae, ...), so that a message stays one line,
// reads as the name it is and cannot drive the terminal.
std::string DisplayName(const std::string &name);
