#pragma once

#include <cstdint>
#include <string>

// 1074 as "1,074", as messages show counts.
std::string Grouped(uint64_t number);

// 1,048,577 bytes as "2 MiB": rounded up, so that no size reads as less
// than it is.
std::string MebibytesText(uint64_t bytes);
