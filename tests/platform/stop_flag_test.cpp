// The stop flag, set directly and by a real SIGTERM and SIGINT.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/stop_flag.h"

namespace vek::platform {
namespace {

TEST(StopFlag, RequestAndClear) {
    clearStop();
    EXPECT_FALSE(stopRequested());
    requestStop();
    EXPECT_TRUE(stopRequested());
    requestStop();
    EXPECT_TRUE(stopRequested());
    clearStop();
    EXPECT_FALSE(stopRequested());
}

TEST(StopFlag, SignalsSetTheFlagAndTheStickyTermination) {
    ASSERT_TRUE(installStopSignals());
    for (int signalNumber : {SIGTERM, SIGINT}) {
        clearStop();
        ASSERT_FALSE(stopRequested());
        ASSERT_EQ(std::raise(signalNumber), 0);  // the process survives: the handler runs instead
        EXPECT_TRUE(stopRequested()) << signalNumber;
        EXPECT_TRUE(terminationRequested()) << signalNumber;
        clearStop();
        EXPECT_FALSE(stopRequested());
        EXPECT_TRUE(terminationRequested());
    }
}

}  // namespace
}  // namespace vek::platform
