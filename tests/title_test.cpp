/*
 * Calls the module's title routine with differing reserved arguments and expects the same answer
 * and outputs each time.
 */
#include "loaded_module.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

const unsigned char ShiftJisSepia[7] = {0x83, 0x5A, 0x83, 0x73, 0x83, 0x41, 0x00};

void ExpectTheTitle(intptr_t reserved) {
    std::array<char, 16> title;
    title.fill('#');
    int32_t first = -7, second = -7;

    EXPECT_EQ(TheModule().getTitle(reserved, title.data(), &first, &second), 1);
    // Comparing all 7 bytes includes the closing zero, which strcmp-style reading would need.
    EXPECT_EQ(std::memcmp(title.data(), ShiftJisSepia, 7), 0) << "reserved " << reserved;
    // Bytes 7 to 15 must still hold the '#' fill.
    for (size_t i = 7; i < title.size(); ++i)
        EXPECT_EQ(title[i], '#') << "byte " << i << " past the title was written";
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 10);
}

TEST(TitleQuery, WritesSevenShiftJisBytesAndTheDescriptorWords) {
    for (intptr_t reserved : {intptr_t{0}, intptr_t{1}, intptr_t{-1}, INTPTR_MAX})
        ExpectTheTitle(reserved);
}

} // namespace
