// The stop flag, set directly and by a real SIGTERM and SIGINT.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "platform/event.h"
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

TEST(StopFlag, TerminationEndsTheSystemWaitEarly) {
    ASSERT_TRUE(installStopSignals());
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ManualResetEvent event;
    SystemWaiter waiter;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(waiter.waitFor(event, 30000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    event.set();
    EXPECT_TRUE(waiter.waitFor(event, 30000));  // the state of the event still counts
    clearStop();
}

}  // namespace
}  // namespace vek::platform
