// The strip queue that the PNG and TIFF encoders share, run in this
// process so that ThreadSanitizer sees both sides of each hand-over.
#include "formats/ordered_strips.h"
#include "threads/worker_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Queues made and dropped while their last strip is still being handed
// back: the queue must outlive every signal a helper thread sends it.
TEST(OrderedStrips, SurvivesBeingDroppedRightAfterItsStrips) {
    WorkerPool pool(4);
    for (int cycle = 0; cycle < 20000; ++cycle) {
        std::vector<uint32_t> written;
        {
            OrderedStrips strips(pool, 1, [&](CompressedStrip &strip) -> std::optional<Failure> {
                written.push_back(strip.check);
                return std::nullopt;
            });
            for (uint32_t i = 0; i < 2; ++i)
                ASSERT_FALSE(strips.Add([i](CompressedStrip *strip) {
                    strip->check = i;
                    return true;
                }));
        }
        // strips still in flight when the queue goes are waited for, not written
        for (size_t i = 0; i < written.size(); ++i)
            ASSERT_EQ(written[i], i) << "cycle " << cycle;
    }
}

} // namespace
