#pragma once

#include <cstdint>
#include <string>

// 1074 as "1,074", as messages show counts.
std::string Grouped(uint64_t number);
