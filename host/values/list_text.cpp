/*
 * Joins items with commas and puts the conjunction before the last; one item stands alone, and
 * none gives empty text.
 */
#include "values/list_text.h"

std::string ListText(const std::vector<std::string> &items, const char *conjunction) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? std::string(" ") + conjunction + " " : ", ";
        text += items[i];
    }
    return text;
}
