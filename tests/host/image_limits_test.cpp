// The widest rows the plug-in's row buffer can hold: 3 * width plus its
// slack must fit in 32 signed bits, the width at the limit taken and one
// pixel past it refused, whatever --max-pixels allows.
#include "formats/image_limits.h"
#include "rq_sep.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

TEST(ImageLimits, RowsAreTakenUpToThePluginsWidestBuffer) {
    const uint64_t widest = (uint64_t{INT32_MAX} - FilterRowSlack) / 3;
    ASSERT_LE(3 * widest + FilterRowSlack, uint64_t{INT32_MAX});
    ASSERT_GT(3 * (widest + 1) + FilterRowSlack, uint64_t{INT32_MAX});
    const struct {
        uint64_t width;
        bool refused;
    } cases[] = {{widest, false}, {widest + 1, true}};
    for (const auto &c : cases) {
        const std::optional<Failure> failure = CheckDimensions(c.width, 1, UINT64_MAX);
        ASSERT_EQ(failure.has_value(), c.refused) << c.width;
        if (c.refused) {
            EXPECT_EQ(failure->error, HostError::ImageTooLarge);
            EXPECT_EQ(failure->detail, "rows of " + std::to_string(c.width) +
                                           " pixels are too wide for the plug-in");
        }
    }
}
