/*
 * Builds number texts for messages, inserting commas from the right so that positions still to
 * come stay valid: 1234567, 1234,567, 1,234,567.
 */
#include "values/number_text.h"

std::string Grouped(uint64_t number) {
    std::string digits = std::to_string(number);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

std::string MebibytesText(uint64_t bytes) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    // Rounding up after the division cannot overflow, as adding MiB - 1 to a huge count first
    // could.
    return Grouped(bytes / MiB + (bytes % MiB != 0)) + " MiB";
}
