// The poll bound of the stop flag: a run that polls after every cell ends after at most
// the given number of cells.
#include <gtest/gtest.h>

#include "platform/stop_flag.h"

namespace vek::platform {
namespace {

TEST(StopAfterPolls, TheNthPollSetsTheFlag) {
    for (int bound : {1, 2, 5}) {
        clearStop();
        stopAfterPolls(bound);
        for (int poll = 1; poll < bound; ++poll) EXPECT_FALSE(stopRequested()) << bound << " poll " << poll;
        EXPECT_TRUE(stopRequested()) << bound;
        EXPECT_TRUE(stopRequested()) << bound;  // the flag stays set
        // A used-up bound does not come back after the flag is cleared.
        clearStop();
        for (int poll = 0; poll < 10; ++poll) EXPECT_FALSE(stopRequested()) << bound;
    }
}

TEST(StopAfterPolls, ZeroAndNegativeRemoveTheBound) {
    for (int bound : {0, -3}) {
        clearStop();
        stopAfterPolls(4);
        stopAfterPolls(bound);
        for (int poll = 0; poll < 10; ++poll) EXPECT_FALSE(stopRequested()) << bound;
    }
    // requestStop still works without a bound.
    requestStop();
    EXPECT_TRUE(stopRequested());
    clearStop();
}

}  // namespace
}  // namespace vek::platform
