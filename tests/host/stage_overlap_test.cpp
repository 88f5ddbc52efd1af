// Where cores are few, a file's stages get threads of their own only while
// some core has no file's worker, and only for images that are not small.
#include "run/batch/stage_overlap.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    unsigned cores;
    size_t files, jobs;
    bool stages;
    bool smallImagesAlone;
};

TEST(StageOverlap, OnFewCoresOnlyWhileACoreHasNoFile) {
    const Case cases[] = {
        {1, 1, 1, false, true},   // one core: never
        {1, 1, 4, false, true},   //
        {2, 1, 2, true, true},    // a core left for the stages
        {2, 1, 1, false, true},   // -j 1: one worker, and it has the file
        {2, 2, 2, false, true},   // every core has a file
        {2, 50, 2, false, true},  //
        {2, 1, 15, true, true},   // more jobs than cores: the cores count
        {2, 3, 15, false, true},  //
        {3, 1, 3, true, false},   // more cores: always
        {3, 50, 3, true, false},  //
        {15, 50, 15, true, false} //
    };
    for (const Case &c : cases) {
        const StageOverlap overlap = StageOverlapFor(c.cores, c.files, c.jobs);
        EXPECT_EQ(overlap.stages, c.stages)
            << c.cores << " cores, " << c.files << " files, -j " << c.jobs;
        EXPECT_EQ(overlap.fromPixels > 256 * 256, c.smallImagesAlone)
            << c.cores << " cores, " << c.files << " files, -j " << c.jobs;
        EXPECT_LT(overlap.fromPixels, uint64_t{4000} * 3000) << "a photo is not small";
    }
}

} // namespace
