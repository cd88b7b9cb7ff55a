// ManualResetEvent and the waiters.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/event.h"
#include "platform/stop_flag.h"

namespace vek::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Truncates to whole milliseconds, so 49.9 ms counts as 49. The steady clock keeps changes of the
// system time out of the result.
long long elapsedMs(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(ManualResetEvent, StartsNotSignalledAndTimesOut) {
    ManualResetEvent event;
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(event.wait(0));
    const auto start = Clock::now();
    EXPECT_FALSE(event.wait(50));
    EXPECT_GE(elapsedMs(start), 50);
}

TEST(ManualResetEvent, StaysSignalledUntilReset) {
    ManualResetEvent event;
    event.set();
    const auto start = Clock::now();
    // The timeouts are far above the one-second limit checked below, so a wait that ran to its
    // timeout would be noticed.
    EXPECT_TRUE(event.wait(30000));
    EXPECT_TRUE(event.wait(30000));  // manual reset: a wait does not consume the signal
    EXPECT_TRUE(event.wait(ManualResetEvent::kInfinite));
    EXPECT_LT(elapsedMs(start), 1000);
    event.reset();
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(event.wait(10));
    event.set();
    event.set();
    EXPECT_TRUE(event.wait(0));
}

TEST(ManualResetEvent, WakesAWaiterOnAnotherThread) {
    ManualResetEvent event;
    // The thread holds a reference to the local event, so it must be joined before the event is
    // destroyed. The checks in between use EXPECT, not ASSERT, so a failure still reaches join;
    // destroying a joinable thread would terminate the program.
    std::thread setter([&event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.set();
    });
    const auto start = Clock::now();
    EXPECT_TRUE(event.wait(30000));
    EXPECT_LT(elapsedMs(start), 10000);
    setter.join();
}

TEST(Waiter, SystemWaiterWaitsOnTheEvent) {
    ManualResetEvent event;
    SystemWaiter waiter;
    const auto start = Clock::now();
    EXPECT_FALSE(waiter.waitFor(event, 120));  // several slices
    // A termination request may end the wait early, so the lower bound holds only without one.
    if (!terminationRequested()) {
        EXPECT_GE(elapsedMs(start), 120);
    }
    event.set();
    EXPECT_TRUE(waiter.waitFor(event, 10));
}

TEST(Waiter, CappedWaiterShortensTheWaitAndRecordsIt) {
    ManualResetEvent event;
    CappedWaiter waiter(20);
    Waiter& asWaiter = waiter;
    const auto start = Clock::now();
    // The cap cuts this wait from 30000 ms to 20 ms, yet lastRequested must report the uncapped
    // 30000.
    EXPECT_FALSE(asWaiter.waitFor(event, 30000));
    EXPECT_LT(elapsedMs(start), 10000);
    EXPECT_EQ(waiter.lastRequested(), 30000);
    EXPECT_EQ(waiter.waitCount(), 1);
    event.set();
    EXPECT_TRUE(asWaiter.waitFor(event, ManualResetEvent::kInfinite));
    EXPECT_EQ(waiter.waitCount(), 2);
}

}  // namespace
}  // namespace vek::platform
