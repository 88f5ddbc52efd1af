#pragma once

#include <string>
#include <vector>

// {"a", "b", "c"} and "or" as "a, b or c", as messages list choices.
std::string ListText(const std::vector<std::string> &items, const char *conjunction);
